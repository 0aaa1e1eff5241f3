#pragma once
#include <QFont>
#include <QItemDelegate>
#include <QHash>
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

    // The flags there are one for (each read on first use).
    int flagCount() const { return flagPaths.size(); }

    // The star's hit and paint area inside a cell of height h.
    static QRect starRect(int cellHeight);

private:
    QFont font;
    // Read when a row of that country is first painted: reading all ~250
    // at once held up the window's construction.
    const QPixmap *flag(const QString &code) const;
    QHash<QString, QString> flagPaths;
    mutable QHash<QString, QPixmap> flagPixmaps;
    QPixmap star;
    QPixmap starSelected;
};
