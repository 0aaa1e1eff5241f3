/*
 * Turns a raw connection log line into the one the user reads. readable() strips the line end,
 * takes time and text out of a ">LOG:" line, has stateLine() and stateWords() reword a state
 * change, then hides the username and puts the time in front.
 */
#include "connection/logline.h"

#include <QCoreApplication>
#include <QStringList>

namespace connectionlog {

namespace {

const char kStateMarker[] = ">STATE:";

struct StateText
{
    const char *name;
    const char *words;
};

// The words are only marked for translation here; stateWords() translates them on each call, so
// the table itself stays constant.
const StateText kStates[] = {
    {"CONNECTING", QT_TRANSLATE_NOOP("connectionlog", "connecting")},
    {"RESOLVE", QT_TRANSLATE_NOOP("connectionlog", "looking up the server")},
    {"TCP_CONNECT", QT_TRANSLATE_NOOP("connectionlog", "connecting over TCP")},
    {"WAIT", QT_TRANSLATE_NOOP("connectionlog", "waiting for the server")},
    {"AUTH", QT_TRANSLATE_NOOP("connectionlog", "checking the account")},
    {"AUTH_PENDING", QT_TRANSLATE_NOOP("connectionlog", "waiting for the account check")},
    {"GET_CONFIG", QT_TRANSLATE_NOOP("connectionlog", "getting the settings from the server")},
    {"ASSIGN_IP", QT_TRANSLATE_NOOP("connectionlog", "setting up the tunnel address")},
    {"ADD_ROUTES", QT_TRANSLATE_NOOP("connectionlog", "adding routes")},
    {"CONNECTED", QT_TRANSLATE_NOOP("connectionlog", "connected")},
    {"RECONNECTING", QT_TRANSLATE_NOOP("connectionlog", "reconnecting")},
    {"EXITING", QT_TRANSLATE_NOOP("connectionlog", "ending")},
};

QString stamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// ">STATE:<time>,<name>,<detail>,<tunnel address>,..." in words.
QString stateLine(const QString &state)
{
    const QStringList f = state.split(QLatin1Char(','));
    QString text = QCoreApplication::translate("connectionlog", "State: %1").arg(stateWords(f.value(1)));
    const QString detail = f.value(2);
    const QString address = f.value(3);
    QStringList extra;
    if (!detail.isEmpty() && detail != f.value(1))
        extra << detail.toLower();
    if (!address.isEmpty())
        extra << address;
    if (!extra.isEmpty())
        text += QStringLiteral(" (") + extra.join(QStringLiteral(", ")) + QLatin1Char(')');
    return text;
}

} // namespace

QString stateWords(const QString &state)
{
    for (const StateText &s : kStates) {
        if (state == QLatin1String(s.name))
            return QCoreApplication::translate("connectionlog", s.words);
    }
    // A name outside the table is still shown, in lower case.
    return state.toLower();
}

QString readable(const QString &raw, const QString &username, const QDateTime &now)
{
    QString line = raw;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);

    QDateTime when = now;
    if (line.startsWith(QLatin1String(">LOG:"))) {
        // ">LOG:<unix time>,<flags>,<text>"
        const QString body = line.mid(5);
        const int firstComma = body.indexOf(QLatin1Char(','));
        const int secondComma = firstComma < 0 ? -1 : body.indexOf(QLatin1Char(','), firstComma + 1);
        bool isTime = false;
        const qint64 seconds = body.left(firstComma).toLongLong(&isTime);
        // Needs a numeric time and both commas; otherwise the line stays whole and is stamped with
        // now. Only two commas are consumed: ">LOG:1700,N,a,b" leaves "a,b".
        if (isTime && secondComma > 0) {
            when = QDateTime::fromSecsSinceEpoch(seconds);
            line = body.mid(secondComma + 1);
        }
    }
    // Looked for anywhere, since OpenVPN echoes state changes inside log text; what stands before
    // the marker is dropped. sizeof counts the terminator, hence the - 1 below.
    const int state = line.indexOf(QLatin1String(kStateMarker));
    if (state >= 0)
        line = stateLine(line.mid(state + int(sizeof(kStateMarker)) - 1));
    // Replacing an empty string would insert the placeholder all through the line. The stamp is
    // added afterwards, so a username made of digits cannot damage it.
    if (!username.isEmpty())
        line.replace(username, QStringLiteral("<username>"));
    return stamp(when) + QLatin1Char(' ') + line;
}

} // namespace connectionlog
