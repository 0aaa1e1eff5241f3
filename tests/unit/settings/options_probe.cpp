// Changes one setting through Options, says so, then waits to be killed.
#include "settings/options.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Both names are set before Options is constructed, because a default-constructed QSettings
    // finds its storage by them.
    QCoreApplication::setOrganizationName("VorlenVPN");
    QCoreApplication::setApplicationName("VorlenVPN");
    const QStringList args = app.arguments();
    auto *options = new Options(nullptr);   // leaked on purpose: no exit save
    const QString what = args.value(1);
    const QString value = args.value(2);
    if (what == "protocol") options->setProtocol(value.toInt());
    else if (what == "password") options->setPassword(value);
    else if (what == "killSwitch") options->setKillSwitch(value == "true");
    else if (what == "favorite") options->addFavorite(value);
    else if (what == "region") options->setRegion(value);
    else if (what == "selected") options->setSelectedServer({value, 443});
    // Printed only after the setter has returned. Qt::endl flushes, so a reader on the pipe sees
    // the word at once, although the process never exits by itself.
    QTextStream(stdout) << "ready" << Qt::endl;
    for (;;)
        QThread::sleep(60);
}
