#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class MainWindow;
class StartupFixture;

// Every window of the program in each of its main states, for tests that
// look at all of them (accessibility, contrast, translations). The main
// window starts for real against the local service site, with servers on
// loopback addresses so nothing leaves the machine.
class WindowTour
{
public:
    WindowTour();
    ~WindowTour();

    // Isolates the settings, starts the site and a helper socket, opens the
    // main window and waits for its connect panel.
    bool start(QString *error);

    // "connect", "connecting", "connected", "servers", then the dialogs.
    static QStringList stops();
    // Brings a stop up (the main window in that state, or the dialog shown
    // modeless over it) and returns its top-level window; nullptr for an
    // unknown name. The previous stop's dialog is closed first.
    QWidget *show(const QString &stop);

    MainWindow *mainWindow() const { return window; }

private:
    std::unique_ptr<StartupFixture> startup;
    MainWindow *window = nullptr;
    QPointer<QWidget> dialog;
    QPointer<QWidget> popup;
};
