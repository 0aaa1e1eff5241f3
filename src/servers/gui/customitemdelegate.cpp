/*
 * Draws the cells of the server table with plain QPainter calls, taking text, country code and
 * favourite state from the model's roles. The constructor indexes the flag files by lower-case
 * base name but loads no flag; paint() asks flag() for a pixmap, which is loaded on the first
 * request and cached. The star's numbers appear both in starRect() and in paint(), so they have to
 * change together.
 */
#include "servers/gui/customitemdelegate.h"
#include "display/gui/art.h"
#include "servers/serversmodel.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

CustomItemDelegate::CustomItemDelegate(QObject *parent)
    : QItemDelegate(parent)
    , star(display::artPixmap(QStringLiteral(":/Images/star.png")))
    , starSelected(display::artPixmap(QStringLiteral(":/Images/starSelected.png")))
{
    font.setFamily(QStringLiteral("Open Sans"));
    font.setPixelSize(14);
    QDirIterator it(QStringLiteral(":/Flags/Images/flags/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = QFileInfo(path).baseName().toLower();
        // The @2x rendering is picked when the flag is read.
        if (!key.endsWith(QLatin1String("@2x")))
            flagPaths.insert(key, path);
    }
}

CustomItemDelegate::~CustomItemDelegate() = default;

// An unknown code gives null and adds nothing to the cache. The pointer refers to an entry inside
// flagPixmaps, so use it before the next call, which may insert.
const QPixmap *CustomItemDelegate::flag(const QString &code) const
{
    auto cached = flagPixmaps.constFind(code);
    if (cached == flagPixmaps.constEnd()) {
        const QString path = flagPaths.value(code);
        if (path.isEmpty())
            return nullptr;
        cached = flagPixmaps.insert(code, display::artPixmap(path));
    }
    return &cached.value();
}

// In a 49 pixel row the star starts at y (49 - 13) / 2 = 18, so the area covers x 100 to 113 and y
// 18 to 30, relative to the cell's top left corner.
QRect CustomItemDelegate::starRect(int cellHeight)
{
    return QRect(100, (cellHeight - 13) / 2, 14, 13);
}

void CustomItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    const QRect r = option.rect;
    // QRect::bottom() is top + height - 1, hence the + 1.
    const int h = r.bottom() - r.top() + 1;

    painter->save();
    painter->fillRect(r, (option.state & QStyle::State_Selected) ? QColor(104, 31, 31) : QColor(44, 1, 1));
    painter->setPen(QColor(168, 6, 7));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

    const QString text = index.data(Qt::DisplayRole).toString();
    painter->setPen(Qt::white);
    painter->setFont(font);
    const QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);

    if (index.column() == 0) {
        const QString code = index.data(ServersModel::CountryCodeRole).toString().toLower();
        // height() counts device pixels: a 40 pixel image with ratio 2 takes 20 on screen and
        // starts at (49 - 20) / 2 = 14 in a 49 pixel row. Without a flag the text keeps its
        // indent.
        if (const QPixmap *pixmap = flag(code))
            painter->drawPixmap(r.left() + 29, r.top() + (h - int(pixmap->height() / pixmap->devicePixelRatio())) / 2,
                                *pixmap);
        painter->drawText(r.adjusted(70, 0, 0, 0), text, textOption);
    } else if (index.column() == 1) {
        painter->drawText(r.adjusted(30, 0, 0, 0), text, textOption);
        const bool favorite = index.data(ServersModel::FavoriteRole).toBool();
        painter->drawPixmap(r.left() + 100, r.top() + (h - 13) / 2, favorite ? starSelected : star);
    }
    // The keyboard's row: an outline around the whole selected row while
    // the table has the focus.
    if ((option.state & QStyle::State_Selected) && option.widget && option.widget->hasFocus()) {
        painter->setPen(QColor(232, 173, 174));
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        // Column 0 closes the left side and the other column the right, so the cells join into one
        // frame with no line between them.
        if (index.column() == 0)
            painter->drawLine(r.topLeft(), r.bottomLeft());
        else
            painter->drawLine(r.topRight(), r.bottomRight());
    }
    painter->restore();
}
