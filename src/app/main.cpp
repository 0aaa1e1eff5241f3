#include "app/apptranslator.h"
#include "app/instancebeacon.h"
#include "app/mainwindow.h"
#include "buildsettings.h"
#include "display/gui/art.h"
#include "display/gui/fontsetup.h"
#include "platform/instancesegment.h"
#include "platform/quitrequests.h"

#include <QApplication>
#include <QMessageBox>
#include <QSharedMemory>

#include <cstdio>
#include <cstring>

static const char *const kInstanceKey = "{6b1f2c4e-8d3a-4f57-9e21-0c7a5d83b4f9}";

int main(int argc, char *argv[])
{
    // Read before any window system is needed: --version answers on a
    // machine without a display too (the package's own check runs so).
    bool startMinimized = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("VorlenVPN %s\n", VORLENVPN_VERSION_TEXT);
            return 0;
        }
        // The autostart entry starts the program in the tray.
        if (std::strcmp(argv[i], "--minimized") == 0)
            startMinimized = true;
    }

    // Meanwhile the X server is asked for its scale and the application
    // object is built.
    display::FontSetup fontSetup;
    display::enableHighDpi();
    const QString key = platform::instanceSegmentKey(QString::fromLatin1(kInstanceKey));
    QSharedMemory instanceSegment(key);
    platform::releaseStaleInstanceSegment(instanceSegment);

    if (!instanceSegment.create(512, QSharedMemory::ReadWrite)) {
        QApplication app(argc, argv);
        // The running copy comes forward (also out of the tray); only when it
        // cannot be reached is the user told why nothing opens.
        if (InstanceBeacon(key).callRunningCopy())
            return 0;
        installAppTranslators();
        QMessageBox box(QMessageBox::Information, QString(),
                        QObject::tr("Can't start more than one instance of the VorlenVPN."),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return 0;
    }

    QApplication app(argc, argv);
    // Watched from here on; a request during the window's build is taken
    // once the event loop runs.
    MainWindow *window = nullptr;
    platform::watchQuitRequests(&app, [&window] {
        if (window)
            window->quitOnRequest();
    });
    installAppTranslators();
    QApplication::setStyle("fusion");
    // Lets the desktop match the window with the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VORLENVPN_APP_ID));
    // Listening before the window is built: a second start during a slow
    // start-up is answered once the event loop runs.
    InstanceBeacon beacon(key);
    beacon.listen();
    window = new MainWindow();
    QObject::connect(&beacon, &InstanceBeacon::showRequested, window, &MainWindow::bringToFront);
    if (startMinimized)
        window->hideToTray();
    else
        window->show();
    const int result = app.exec();
    delete window;
    return result;
}
