/*
 * Starting the thread makes it emit internetConnectionActive() once, and then the run ends.
 */
#include "status/checkinternetconnection.h"

CheckInternetConnection::CheckInternetConnection(QObject *parent)
    : QThread(parent)
{
}

CheckInternetConnection::~CheckInternetConnection()
{
    stopRequested = true;
    wait();
}

void CheckInternetConnection::run()
{
    emit internetConnectionActive();
}
