#include "updates/gui/dialogdownloadupdate.h"
#include "ui_dialogdownloadupdate.h"

#include "updates/downloadfile.h"

#include <QCloseEvent>
#include <limits>

DialogDownloadUpdate::DialogDownloadUpdate(DownloadFile *worker, QWidget *parent)
    : QDialog(parent), ui(new Ui::DialogDownloadUpdate), worker(worker)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->progressBar->setValue(0);
    connect(ui->pushButton, &QPushButton::clicked, this, &DialogDownloadUpdate::onCancel);
}

DialogDownloadUpdate::~DialogDownloadUpdate()
{
    stopWorker();
    delete ui;
}

void DialogDownloadUpdate::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (bytesTotal <= 0) {
        // Size not announced: a busy bar rather than a meaningless range.
        ui->progressBar->setRange(0, 0);
        return;
    }
    // The bar counts in int; scale files beyond its range instead of wrapping.
    int shift = 0;
    while ((bytesTotal >> shift) > std::numeric_limits<int>::max())
        ++shift;
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(int(bytesTotal >> shift));
    ui->progressBar->setValue(int(qBound<qlonglong>(0, bytesReceived, bytesTotal) >> shift));
}

void DialogDownloadUpdate::onCancel()
{
    reject();
}

void DialogDownloadUpdate::reject()
{
    stopWorker();
    QDialog::reject();
}

void DialogDownloadUpdate::closeEvent(QCloseEvent *event)
{
    stopWorker();
    QDialog::closeEvent(event);
}

void DialogDownloadUpdate::stopWorker()
{
    if (!worker)
        return;
    // A worker that ended by itself closes the dialog through finished():
    // that is no cancel, so its stop flag stays clear.
    if (!worker->isFinished())
        worker->requestStop();
    worker->wait();
}
