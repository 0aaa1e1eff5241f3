// Every window in German, as the program installs the translation: no text
// left in English and none clipped.
//
// The window tour runs twice, first in English, then in German, each with
// the translators the program installs for that desktop. A text the German
// run shows that the English run showed at the same stop too is English
// left over, unless German writes it the same (kSameInGerman). The English
// run shows no "(s)": its %n texts read "1 line" / "2 lines".
// Clipping is measured on the German run: each label's and button's text
// against the room its widget gives it.
#include "app/apptranslator.h"
#include "app/mainwindow.h"
#include "app/toolbuttonconnect.h"
#include "connection/connection.h"
#include "connection/helpercheck.h"
#include "platform/linux/dialup_nm.h"
#include "support/clipping.h"
#include "support/gui/dialogsupport.h"
#include "support/mainwindowprobe.h"
#include "support/modalwatcher.h"
#include "support/windowtour.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDBusConnection>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>
#include <functional>

namespace {

// One permitted match between the two runs. The pattern is matched against the whole shown text,
// so a rule for one word does not excuse a sentence containing it. The code reads only pattern;
// why records the reason beside each rule and should be filled in for new ones.
struct SameText
{
    const char *pattern;   // the whole text, a regular expression
    const char *why;
};

// The texts German writes exactly as English does.
const SameText kSameInGerman[] = {
    {"VorlenVPN", "the product's name (window and message box titles)"},
    {"VorlenVPN, Version [0-9.]+", "the product's name and its version"},
    {"127\\.0\\.0\\.1", "the tour's public address"},
    {"[0-9]+(\\.[0-9]+)+", "a version number (the update offer)"},
    {"OpenVPN|OPENVPN|L2TP/IPSEC|SSTP|PPTP", "VPN protocol names"},
    {"OPENVPN - (256|128) BIT", "protocol name and key length: \"Bit\" is German too, the panel writes capitals"},
    {"TCP|UDP", "transport protocol names"},
    {"[0-9]+", "a port number"},
    {"[0-9]+ ms", "a ping time: ms is the German unit as well"},
    {"[0-9]{2}:[0-9]{2}:[0-9]{2}", "the time connected"},
    {"(Amsterdam|Chicago|Tokyo)(, (NL|US|JP))?", "server locations from the service's list"},
    {"European Union|North America|Asia", "regions from the service's list"},
    {"https://\\S+", "the maker's web address (about dialog)"},
    {"OK", "the same word in German (buttons)"},
    {"Support", "the same word in German (menu entry, dialog title)"},
    {"Feedback", "the same word in German (the feedback box's name)"},
    {"Region", "the same word in German (the region filter)"},
    {"Ping", "the same word in German (the server list's column)"},
    {"X", "the cancel button's cross, a symbol"},
};

// True when one rule covers the whole text. "OPENVPN - 256 BIT" passes, "OPENVPN - 512 BIT" does
// not, because the rule names only 256 and 128.
bool sameInGerman(const QString &text)
{
    // Compiled once, on the first call, since this is asked for text after text.
    static const QVector<QRegularExpression> rules = [] {
        QVector<QRegularExpression> out;
        // anchoredPattern groups the pattern before anchoring it, so both ends bind every
        // alternative of "TCP|UDP". Unanchored, the rule "X" would excuse any text with a capital
        // X in it.
        for (const SameText &s : kSameInGerman)
            out << QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(s.pattern)));
        return out;
    }();
    for (const QRegularExpression &rule : rules) {
        if (rule.match(text).hasMatch())
            return true;
    }
    return false;
}

// One text a user sees (or a screen reader says), and where.
struct Shown
{
    QString text;
    QString where;
};

// Collects texts from the window and its descendants at any depth, leaving out widgets hidden at
// this stop. The where part names the widget and the property, so that a failure can be traced to
// its source.
QList<Shown> shownTexts(QWidget *window)
{
    QList<Shown> out;
    // Texts that plainText leaves empty are dropped, so an unset tool tip or accessible name never
    // counts as a shown text.
    const auto add = [&out](const QObject *o, const char *what, const QString &text) {
        const QString t = plainText(text);
        if (!t.isEmpty())
            out.append({t, nameOf(o) + QLatin1Char('.') + QLatin1String(what)});
    };
    add(window, "windowTitle", window->windowTitle());
    // findChildren does not return the window itself, so it is put in front to have its own tool
    // tip and accessible texts read as well.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        // isVisibleTo asks whether the widget would show along with the window, so a panel that is
        // hidden at this stop is skipped together with its children.
        if (w != window && !w->isVisibleTo(window))
            continue;
        add(w, "toolTip", w->toolTip());
        add(w, "accessibleName", w->accessibleName());
        add(w, "accessibleDescription", w->accessibleDescription());
        // The first matching branch wins, so the special types have to stand before the general
        // QAbstractButton one; here the title and subtitle are read instead of the plain button
        // text.
        if (auto *b = qobject_cast<ToolButtonConnect *>(w)) {
            add(b, "title", b->title());
            add(b, "subtitle", b->subtitle());
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            add(l, "text", l->text());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // Drops the mnemonic mark but keeps a literal ampersand: "&Send" becomes "Send", and
            // "A && B" becomes "A & B", since the first of the pair is followed by another and
            // stays.
            add(b, "text", QString(b->text()).remove(QRegularExpression(QStringLiteral("&(?!&)"))));
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            add(g, "title", g->title());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // Reads the whole list, not just the current choice, because the user sees the other
            // entries on opening it.
            for (int i = 0; i < c->count(); ++i)
                add(c, "item", c->itemText(i));
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            add(e, "placeholderText", e->placeholderText());
        } else if (auto *e = qobject_cast<QPlainTextEdit *>(w)) {
            add(e, "placeholderText", e->placeholderText());
        } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
            const QAbstractItemModel *m = v->model();
            // A view without a model gives no texts. Only top-level rows are read; children of a
            // tree's rows would need a walk of their own.
            for (int c = 0; m && c < m->columnCount(); ++c) {
                add(v, "header", m->headerData(c, Qt::Horizontal).toString());
                for (int r = 0; r < m->rowCount(); ++r)
                    add(v, "item", m->index(r, c).data().toString());
            }
        }
    }
    return out;
}

// Takes the menu's own actions and does not enter submenus. Separators are left out as they carry
// no words to translate.
QList<Shown> menuTexts(QMenu &menu, const char *which)
{
    QList<Shown> out;
    for (const QAction *a : menu.actions()) {
        if (!a->isSeparator())
            out.append({QString(a->text()).remove(QLatin1Char('&')), QLatin1String(which)});
    }
    return out;
}

// The message boxes the stop's send button brings up (the dialogs check
// their fields before anything is sent).
QList<Shown> sendBoxTexts(QWidget *dialog)
{
    // A dialog without this button gives an empty list, so the stop is then judged by its window
    // texts alone.
    auto *send = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
    if (!send)
        return {};
    // Has to exist before the click: a box run with exec() keeps click() from returning until
    // something closes it.
    ModalWatcher watcher;
    send->click();
    QList<Shown> out;
    for (const ModalWatcher::Box &box : watcher.boxes) {
        out.append({box.title, QStringLiteral("message box title")});
        out.append({box.text, QStringLiteral("message box")});
    }
    return out;
}

// Both runs read their stops through this function, so the English and German texts come from the
// same places. A stop that cannot be shown gives an empty list.
QList<Shown> stopTexts(WindowTour &tour, const QString &stop)
{
    QWidget *window = tour.show(stop);
    if (!window)
        return {};
    // Runs the event loop briefly, so that pending layout and update events are handled before the
    // texts are read.
    QTest::qWait(20);
    QList<Shown> texts = shownTexts(window);
    // Closed menus are hidden, so shownTexts passes over them, and the tray icon's tool tip lies
    // outside the window. Both are read through the probe, at the stops that show the main window.
    if (window == tour.mainWindow()) {
        const MainWindowProbe p = probe(tour.mainWindow());
        texts << menuTexts(p.mainMenu(), "main menu") << menuTexts(p.trayMenu(), "tray menu");
        texts.append({p.trayIcon().toolTip(), QStringLiteral("tray icon tooltip")});
    }
    // Done last, because the click may change the dialog whose texts were just read.
    if (stop == QLatin1String("support") || stop == QLatin1String("feedback"))
        texts << sendBoxTexts(window);
    return texts;
}

// ---- translators ------------------------------------------------------------

QList<QTranslator *> installedTranslators()
{
    // Qt offers no list of the installed translators, so they are found by ownership, as direct
    // children of the application object. The helpers below and the count in initTestCase depend
    // on installAppTranslators giving them that parent.
    return QCoreApplication::instance()->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly);
}

// A text as the program shows it with no translation installed.
QString inEnglish(const std::function<QString()> &text)
{
    // Takes a function rather than a string because a text is translated at the moment it is
    // built. The translators go back in list order, which matters because Qt asks the one
    // installed last first.
    const QList<QTranslator *> translators = installedTranslators();
    for (QTranslator *t : translators)
        QCoreApplication::removeTranslator(t);
    const QString english = text();
    for (QTranslator *t : translators)
        QCoreApplication::installTranslator(t);
    return english;
}

// A text as the program shows it on a desktop in the locale.
QString inLocale(const QLocale &locale, const std::function<QString()> &text)
{
    // Swaps the whole set of translators for the locale's own and restores it afterwards. The old
    // ones are also detached from the application; otherwise installedTranslators() would return
    // them too, and the qDeleteAll below would destroy them.
    const QList<QTranslator *> installed = installedTranslators();
    for (QTranslator *t : installed) {
        QCoreApplication::removeTranslator(t);
        t->setParent(nullptr);
    }
    installAppTranslators(locale);
    const QString shown = text();
    // Deleting a translator also removes it from the application, so no separate removal is
    // needed. The text was built before this, while the locale's catalogues were still in place.
    qDeleteAll(installedTranslators());
    for (QTranslator *t : installed) {
        t->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(t);
    }
    return shown;
}

// The texts with a count (%n), each as its window shows it for n.
struct Counted
{
    // text returns everything the window shows for a count, while the word arrays hold just the
    // fragment that must occur in it. In both languages index 0 is the form for exactly one.
    const char *name;
    std::function<QString(int)> text;
    const char *english[2];   // the count's words for 1 and for more
    const char *german[2];
};

// Builds the dialog with the given number of identical log lines; 0 gives an empty list. Without
// the label it returns an empty string, in which countedTexts cannot find its words, so a renamed
// label fails the test.
QString supportAttached(int lines)
{
    DialogSupport dialog(nullptr, QVector<QString>(lines, QStringLiteral("a log line")).toList());
    auto *attached = dialog.findChild<QLabel *>(QStringLiteral("lblAttached"));
    return attached ? attached->text() : QString();
}

// A new entry needs no further code: countedTexts_data turns each into nine rows, three desktops
// times the counts 0, 1 and 2.
const Counted kCounted[] = {
    {"support dialog: log lines sent", supportAttached, {"(%n line)", "(%n lines)"}, {"(%n Zeile)", "(%n Zeilen)"}},
};

} // namespace

// QtTest stores column values as QVariant, which needs these types declared. The macro has to
// stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(std::function<QString()>)
Q_DECLARE_METATYPE(std::function<QString(int)>)

class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingLeftInEnglish_data();
    void nothingLeftInEnglish();
    void nothingClipped_data();
    void nothingClipped();
    void messages_data();
    void messages();
    void noPluralPlaceholderInEnglish_data();
    void noPluralPlaceholderInEnglish();
    void countedTexts_data();
    void countedTexts();
    void cleanupTestCase();

private:
    // Filled by initTestCase and only read after that. Keeping the stops apart means a German text
    // is not blamed for matching an English one from another window.
    QMap<QString, QSet<QString>> english;   // per stop
    // The German tour, shared by the tests that show windows. It is created only once the German
    // translators are installed.
    std::unique_ptr<WindowTour> tour;
};

// Completes the English tour before the German one starts, because the translators belong to the
// whole application and the two languages cannot be active side by side. The inner block destroys
// the English tour before its translators go.
void TestTranslations::initTestCase()
{
    QString why;
    {
        // As the program does at start, for an English desktop.
        installAppTranslators(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(!installedTranslators().isEmpty(), "the program's English catalogue loads");
        WindowTour englishTour;
        QVERIFY2(englishTour.start(&why), qPrintable(why));
        for (const QString &stop : WindowTour::stops()) {
            for (const Shown &s : stopTexts(englishTour, stop))
                english[stop].insert(s.text);
        }
    }
    // Without this the English translators would stay installed and be counted in the check for
    // exactly two below.
    qDeleteAll(installedTranslators());
    // As the program does at start, for a German desktop.
    installAppTranslators(QLocale(QLocale::German, QLocale::Germany));
    QVERIFY2(installedTranslators().size() == 2, "the program's and Qt's German translations load");
    // The count shows that catalogues were loaded; this shows that one of them really supplies a
    // text for the main window.
    QVERIFY(QCoreApplication::translate("MainWindow", "Connect") != QLatin1String("Connect"));
    tour = std::make_unique<WindowTour>();
    QVERIFY2(tour->start(&why), qPrintable(why));
}

void TestTranslations::cleanupTestCase()
{
    tour.reset();
}

// One row per stop, so a failure names the window. nothingClipped and noPluralPlaceholderInEnglish
// use the same rows.
void TestTranslations::nothingLeftInEnglish_data()
{
    QTest::addColumn<QString>("stop");
    for (const QString &stop : WindowTour::stops())
        QTest::newRow(qPrintable(stop)) << stop;
}

void TestTranslations::nothingLeftInEnglish()
{
    QFETCH(QString, stop);
    const QList<Shown> texts = stopTexts(*tour, stop);
    // An empty list means the stop was not shown; without this check the test would pass with
    // nothing compared.
    QVERIFY(!texts.isEmpty());
    QStringList left;
    for (const Shown &s : texts) {
        // Both conditions are needed: a "Cancel" seen in both runs is reported, while "Support"
        // seen in both is excused by its rule.
        if (english.value(stop).contains(s.text) && !sameInGerman(s.text))
            left << QStringLiteral("%1: \"%2\"").arg(s.where, s.text);
    }
    left.removeDuplicates();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left in English:\n  ") + left.join(QStringLiteral("\n  "))));
}

void TestTranslations::nothingClipped_data()
{
    nothingLeftInEnglish_data();
}

void TestTranslations::nothingClipped()
{
    QFETCH(QString, stop);
    QWidget *window = tour->show(stop);
    QVERIFY(window);
    QTest::qWait(20);
    const QStringList clipped = clippedTexts(window);
    QVERIFY2(clipped.isEmpty(), qPrintable(QStringLiteral("clipped:\n  ") + clipped.join(QStringLiteral("\n  "))));
}

// Texts built outside any window and shown in a message box.
void TestTranslations::messages_data()
{
    using Text = std::function<QString()>;
    QTest::addColumn<Text>("text");
    // Walks the error codes by number, so the two named ends must stay the first and last; a code
    // added outside them would not be tested.
    for (int code = OVPN_AUTH_FAILED; code <= OVPN_OPENVPN_ENDED; ++code) {
        QTest::newRow(qPrintable(QStringLiteral("connection error %1").arg(code)))
            << Text([code] { return Connection::errorText(OPENVPN_ERROR(code)); });
    }
    QTest::newRow("configuration refused")
        << Text([] { return Connection::errorText(OVPN_CONFIG_REFUSED, QStringLiteral("line 3: directive 'up' is not allowed")); });
    QTest::newRow("no answer") << Text([] { return Connection::noAnswerText(QString()); });
    platform::ServiceAccess notRunning;
    notRunning.status = platform::ServiceAccess::NotRunning;
    notRunning.unit = QStringLiteral("vorlen-helper.service");
    // This case and notPermitted have the same status and differ only in whether a group is named,
    // which is what should select the message.
    platform::ServiceAccess notInGroup;
    notInGroup.status = platform::ServiceAccess::NotPermitted;
    notInGroup.group = QStringLiteral("vorlenvpn");
    platform::ServiceAccess notPermitted;
    notPermitted.status = platform::ServiceAccess::NotPermitted;
    QTest::newRow("helper not running") << Text([=] { return HelperCheck::problemText(notRunning); });
    QTest::newRow("helper: not in the group") << Text([=] { return HelperCheck::problemText(notInGroup); });
    QTest::newRow("helper: not permitted") << Text([=] { return HelperCheck::problemText(notPermitted); });
    using namespace platform::dialup;
    for (const quint32 code : std::initializer_list<quint32>{ErrorAccessDenied, ErrorInvalidHandle, ErrorInvalidParameter, ErrorBufferTooSmall,
                               ErrorCannotFindPhonebookEntry, ErrorDisconnection, ErrorUserDisconnection,
                               ErrorPortNotAvailable, ErrorServerNotResponding, ErrorAuthenticationFailure,
                               ErrorRasmanCannotInitialize, ErrorAutomaticVpnFailed, 1234u}) {
        // The object gets a connection under a name that nothing here has connected, so the error
        // texts can be read without a running bus.
        QTest::newRow(qPrintable(QStringLiteral("dial-up error %1").arg(code))) << Text([code] {
            platform::NmDialUp dialUp(QDBusConnection(QStringLiteral("no bus")), {});
            return dialUp.errorString(code);
        });
    }
}

// A text without a translation comes back as its source text, so being equal to the English one
// means it is missing from the catalogue. inEnglish reinstalls the translators, leaving German
// active for the next row.
void TestTranslations::messages()
{
    QFETCH(std::function<QString()>, text);
    const QString german = text();
    QVERIFY(!german.isEmpty());
    QVERIFY2(german != inEnglish(text), qPrintable(german));
}

void TestTranslations::noPluralPlaceholderInEnglish_data()
{
    nothingLeftInEnglish_data();
}

// Shows no window: it searches the texts kept from the English tour. A source text written with
// "(s)" would show through there if the English catalogue had no plural forms for it.
void TestTranslations::noPluralPlaceholderInEnglish()
{
    QFETCH(QString, stop);
    QStringList placeholders;
    for (const QString &text : english.value(stop)) {
        if (text.contains(QLatin1String("(s)")))
            placeholders << text;
    }
    QVERIFY2(placeholders.isEmpty(), qPrintable(QStringLiteral("\"(s)\" in English:\n  ") + placeholders.join(QStringLiteral("\n  "))));
}

// Each %n text in English, in German, and on a desktop without a catalogue
// of its own (French: the English forms).
void TestTranslations::countedTexts_data()
{
    QTest::addColumn<std::function<QString(int)>>("text");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("words");
    const struct
    {
        const char *name;
        QLocale locale;
        bool german;
    } desktops[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), false},
        {"German", QLocale(QLocale::German, QLocale::Germany), true},
        {"French (no catalogue)", QLocale(QLocale::French, QLocale::France), false},
    };
    for (const Counted &c : kCounted) {
        for (const auto &d : desktops) {
            for (int n = 0; n <= 2; ++n) {
                // Only 1 takes the singular, so 0 and 2 both use index 1: German gives "(0
                // Zeilen)", "(1 Zeile)" and "(2 Zeilen)". French expects the English forms, hence
                // "(0 lines)".
                const char *words = (d.german ? c.german : c.english)[n == 1 ? 0 : 1];
                QTest::addRow("%s, %s, n=%d", c.name, d.name, n)
                    << c.text << d.locale << n << QString::fromLatin1(words).replace(QLatin1String("%n"), QString::number(n));
            }
        }
    }
}

void TestTranslations::countedTexts()
{
    QFETCH(std::function<QString(int)>, text);
    QFETCH(QLocale, locale);
    QFETCH(int, n);
    QFETCH(QString, words);
    // Each row installs its own locale's translators for the one call and then gets the German set
    // back. The check is for containment, since the label may say more than the count.
    const QString shown = inLocale(locale, [&] { return text(n); });
    QVERIFY2(shown.contains(words), qPrintable(QStringLiteral("\"%1\" not in \"%2\"").arg(words, shown)));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
