/*
 * Measures whether the texts in a window fit the widgets that show them. clippedTexts() walks the
 * widget tree, hands each label, button or combo box to the check for its kind and gathers the
 * results; a check returns an empty string for a fit and a line built by tooNarrow() otherwise.
 * The checks use the widgets' current geometry, font and style, so the window has to be laid out
 * at the size under test before the call.
 */
#include "support/clipping.h"

#include "app/toolbuttonconnect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

QString nameOf(const QObject *o)
{
    const QString name = o->objectName();
    return QLatin1String(o->metaObject()->className()) + (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
}

QString plainText(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text.trimmed();
    // An image (the sort arrows) stands in the plain text as U+FFFC.
    return QTextDocumentFragment::fromHtml(text).toPlainText().remove(QChar::ObjectReplacementCharacter).trimmed();
}

namespace {

// The pattern drops each ampersand that is not followed by another: "&Save" becomes "Save", and of
// "A && B" the second one goes, which leaves "A & B".
QString withoutMnemonic(const QString &text)
{
    QString t = text;
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return t.replace(QLatin1String("&&"), QLatin1String("&"));
}

// Callers that check a height pass heights in the same two places and append " (height)".
QString tooNarrow(const QWidget *w, const QString &text, int needed, int room)
{
    return QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(nameOf(w), text).arg(needed).arg(room);
}

// What a label's text needs beyond the room it has; empty when it fits.
QString labelClip(const QLabel *l)
{
    const QString text = l->text();
    const QString shown = plainText(text);
    // Wrapped lines break at the label's width, so only the height can run out.
    if (l->wordWrap()) {
        // The height the label's own layout of the lines needs at its width.
        const int needed = l->heightForWidth(l->width());
        return needed > l->height() ? tooNarrow(l, shown, needed, l->height()) + QStringLiteral(" (height)") : QString();
    }
    // Rich text is not measured line by line; the label's own size hint, margins included, is held
    // against its full width. A label set to Qt::PlainText shows its tags as typed and goes on to
    // the font metrics below.
    if (Qt::mightBeRichText(text) && l->textFormat() != Qt::PlainText) {
        const int needed = l->sizeHint().width();
        return needed > l->width() ? tooNarrow(l, shown, needed, l->width()) : QString();
    }
    const QFontMetrics fm(l->font());
    QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    // A negative indent is QLabel's default: with a frame it stands for half the width of an "x",
    // without one it stays negative and the tests below take nothing off.
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0)
        indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        room.setWidth(room.width() - indent);
    if (indent > 0 && (l->alignment() & (Qt::AlignTop | Qt::AlignBottom)))
        room.setHeight(room.height() - indent);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    if (width > room.width())
        return tooNarrow(l, text, width, room.width());
    // Vertically what counts is the ink: a line box taller than the label
    // loses only its empty leading, a descender or accent is cut.
    const int block = fm.lineSpacing() * (lines.size() - 1) + fm.height();
    if (block <= room.height())
        return QString();
    // Where the block of lines starts when it is taller than the room. bottom() is the last row
    // inside, hence the + 1: with rows 0 to 13 and a block of 17, bottom alignment starts at 13 +
    // 1 - 17 = -3 and centring at -3 / 2 = -1.
    const int top = (l->alignment() & Qt::AlignTop) ? room.top()
        : (l->alignment() & Qt::AlignBottom)        ? room.bottom() + 1 - block
                                                    : room.top() + (room.height() - block) / 2;
    const int firstBaseline = top + fm.ascent();
    const int lastBaseline = firstBaseline + fm.lineSpacing() * (lines.size() - 1);
    // tightBoundingRect() counts from the baseline, upwards negative. With the block at -1 and an
    // ascent of 13 the baseline is row 12: ink from -10 to -1 covers rows 2 to 11 and fits in rows
    // 0 to 13, while a descender reaching 3 lands on row 15 and is cut. The first line decides the
    // top, the last one the bottom.
    const int inkTop = firstBaseline + fm.tightBoundingRect(lines.first()).top();
    const int inkBottom = lastBaseline + fm.tightBoundingRect(lines.last()).bottom();
    if (inkTop >= room.top() && inkBottom <= room.bottom())
        return QString();
    return tooNarrow(l, text, inkBottom - inkTop + 1, room.height()) + QStringLiteral(" (height)");
}

QString buttonClip(QAbstractButton *b)
{
    const QString text = withoutMnemonic(b->text());
    const QFontMetrics fm(b->font());
    // Comes before the exit for empty text, because this button's lines are its title and
    // subtitle, not text().
    if (auto *c = qobject_cast<ToolButtonConnect *>(b)) {
        // Both lines are painted centred across the button.
        const int title = QFontMetrics(c->titleTextFont()).horizontalAdvance(c->title());
        if (title > c->width())
            return tooNarrow(c, c->title(), title, c->width());
        const int subtitle = QFontMetrics(c->subtitleTextFont()).horizontalAdvance(c->subtitle());
        return subtitle > c->width() ? tooNarrow(c, c->subtitle(), subtitle, c->width()) : QString();
    }
    if (text.isEmpty())
        return QString();
    // The style works out the contents rectangle from this option, so it gets the button's state,
    // text and icon; what the style keeps for an indicator or margins is then not counted as room.
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    int needed = fm.horizontalAdvance(text);
    QRect room;
    if (qobject_cast<QCheckBox *>(b)) {
        room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    } else if (qobject_cast<QRadioButton *>(b)) {
        room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    } else if (qobject_cast<QPushButton *>(b)) {
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        // The icon shares the contents with the text: 50 px of text beside a 16 px icon need 50 +
        // 16 + 4 = 70.
        if (!opt.icon.isNull())
            needed += opt.iconSize.width() + 4;
    } else {
        // A tool button's own size hint is its text and the style's margins.
        needed = b->sizeHint().width();
        room = b->rect();
    }
    return needed > room.width() ? tooNarrow(b, text, needed, room.width()) : QString();
}

// Measures every item, not just the current one, against the style's text field, and stops at the
// first that does not fit, so a combo box gives at most one line.
QString comboClip(QComboBox *c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QFontMetrics fm(c->font());
    for (int i = 0; i < c->count(); ++i) {
        const int needed = fm.horizontalAdvance(c->itemText(i));
        if (needed > room.width())
            return tooNarrow(c, c->itemText(i), needed, room.width());
    }
    return QString();
}

} // namespace

QStringList clippedTexts(QWidget *window)
{
    QStringList out;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    // findChildren() leaves out the window itself, which may be a label or button too.
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        // Asks whether the widget would show once the window does, so children of a window that
        // was never shown are still checked and hidden ones are not.
        if (!w->isVisibleTo(window))
            continue;
        // A style sheet's font may apply only on polishing, and measuring before that would use
        // the wrong one.
        w->ensurePolished();
        QString clip;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (!l->text().isEmpty() && l->pixmap(Qt::ReturnByValue).isNull())
                clip = labelClip(l);
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            clip = buttonClip(b);
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            clip = comboClip(c);
        }
        if (!clip.isEmpty())
            out << clip;
    }
    return out;
}

