#pragma once
#include <QPixmap>
#include <QString>

namespace display {

// Qt's settings for screens of more than one device pixel per pixel (set
// before the application object exists): the scale follows the screen,
// fractional scales (1.25, 1.5) included, and icons and pixmaps come at the
// screen's resolution. At 1x nothing changes.
void enableHighDpi();

// The resource art at `path` (":/Images/star.png") for a screen of `ratio`
// device pixels per pixel: above 1, its @2x rendering where there is one,
// drawn at the same size. Style sheets, rich text and QIcon choose the
// @2x file by themselves; this is for the pixmaps the code paints.
QPixmap artPixmap(const QString &path, qreal ratio);
// The same at the highest ratio of the application's screens.
QPixmap artPixmap(const QString &path);

// The @2x file's path for `path`.
QString artPath2x(const QString &path);

} // namespace display
