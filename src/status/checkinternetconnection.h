#pragma once
#include <QThread>

#include <atomic>

// Gates the start-up: reports that the internet may be used. No
// reachability test is made; the server-list sources decide that.
class CheckInternetConnection : public QThread
{
    Q_OBJECT
public:
    explicit CheckInternetConnection(QObject *parent = nullptr);
    ~CheckInternetConnection() override;

signals:
    void internetConnectionActive();

protected:
    void run() override;

private:
    std::atomic<bool> stopRequested{false};
};
