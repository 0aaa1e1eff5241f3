#include "commandgrammar.h"
#include "daemon.h"
#include "log.h"

#include <QStringList>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args == QStringList{QStringLiteral("--undo-changes")}) {
        helper::undoSystemChanges();
        return 0;
    }
    helper::DaemonOptions options;
    QString error;
    if (!helper::parseDaemonOptions(args, &options, &error)) {
        helper::logLine(error);
        helper::logLine(QStringLiteral("usage: vorlen-helper [--socket PATH] [--group NAME] [--openvpn PATH] [--openvpn-user NAME] [--attach-within SECONDS] [--polkit] | --undo-changes"));
        return 2;
    }
    // Put right what an earlier run left changed (a resolv.conf backup,
    // firewall rules a reboot dropped) before the first request is served.
    helper::recoverSystemState();
    helper::Daemon daemon(options);
    return daemon.run();
}
