// Shows the program's windows one at a time for accessibility_walk.py,
// which reads them through the AT-SPI bus. Commands on stdin, one a line:
// "show <stop>" (a WindowTour stop) answers "shown <stop>" once the window
// is up and active; "quit" ends. The first line out is "ready" or "error".
#include "app/apptranslator.h"
#include "support/windowtour.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installAppTranslators();
    QApplication::setStyle(QStringLiteral("fusion"));
    WindowTour tour;
    QString error;
    if (!tour.start(&error)) {
        std::printf("error %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QString command = QString::fromLocal8Bit(line).trimmed();
        if (command == QLatin1String("quit")) {
            app.quit();
            return;
        }
        const QString stop = command.section(QLatin1Char(' '), 1);
        QWidget *shown = tour.show(stop);
        if (!shown) {
            std::printf("unknown %s\n", qPrintable(stop));
            std::fflush(stdout);
            return;
        }
        // Answer once the window is mapped and has the keyboard.
        QTimer::singleShot(300, &app, [shown, stop] {
            shown->raise();
            shown->activateWindow();
            QTimer::singleShot(300, [stop] {
                std::printf("shown %s\n", qPrintable(stop));
                std::fflush(stdout);
            });
        });
    });
    return app.exec();
}
