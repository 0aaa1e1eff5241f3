#pragma once
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

// An X desktop for a test's run: an Xvfb screen of `size` ("1280x1024") with
// openbox framing the windows, as on a desktop. start() points DISPLAY at it
// and QT_QPA_PLATFORM at xcb; on failure skipReason says why.
struct XDesktop
{
    QProcess xvfb;
    QProcess wm;
    QString skipReason;
    QByteArray display;

    bool start(const QString &size)
    {
        for (const char *tool : {"Xvfb", "openbox"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                skipReason = QStringLiteral("needs Xvfb and openbox");
                return false;
            }
        }
        // -displayfd: Xvfb picks a free display and names it on stdout.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                            QStringLiteral("-screen"), QStringLiteral("0"), size + QStringLiteral("x24")});
        QByteArray number;
        while (!number.contains('\n') && xvfb.waitForReadyRead(10000))
            number += xvfb.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            skipReason = QStringLiteral("Xvfb did not start");
            return false;
        }
        display = ':' + number.trimmed();
        qputenv("DISPLAY", display);
        wm.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        wm.start(QStringLiteral("openbox"), QStringList());
        if (!wm.waitForStarted()) {
            skipReason = QStringLiteral("openbox did not start");
            return false;
        }
        QThread::msleep(500); // openbox takes the screen before the first window maps
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    ~XDesktop()
    {
        for (QProcess *p : {&wm, &xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(5000);
            }
        }
    }
};
