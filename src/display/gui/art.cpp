#include "display/gui/art.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

void display::enableHighDpi()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

QString display::artPath2x(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path + QStringLiteral("@2x") : path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QPixmap display::artPixmap(const QString &path, qreal ratio)
{
    if (ratio > 1) {
        const QString sharp = artPath2x(path);
        if (QFile::exists(sharp)) {
            QPixmap pixmap(sharp);
            pixmap.setDevicePixelRatio(2);
            return pixmap;
        }
    }
    return QPixmap(path);
}

QPixmap display::artPixmap(const QString &path)
{
    return artPixmap(path, qApp ? qApp->devicePixelRatio() : 1.0);
}
