#pragma once
#include <QFont>
#include <QItemDelegate>
#include <QMap>
#include <QPixmap>

// Paints a server row: flag and location in column 0, ping and the
// favourite star in column 1, on the panel's dark rows.
class CustomItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit CustomItemDelegate(QObject *parent = nullptr);
    ~CustomItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int flagCount() const { return flagPixmaps.size(); }

    // The star's hit and paint area inside a cell of height h.
    static QRect starRect(int cellHeight);

private:
    QFont font;
    QMap<QString, QPixmap *> flagPixmaps;
    QPixmap star;
    QPixmap starSelected;
};
