#include "display/gui/art.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The Xft.dpi the desktop set on the X server (xrdb; the desktop's scale or
// font settings write it), 0 when it set none or there is no X server.
int desktopXftDpi()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return 0;
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> c(xcb_connect(nullptr, &screenNumber),
                                                                            xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return 0;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    for (; screen.rem > 0 && screenNumber > 0; --screenNumber)
        xcb_screen_next(&screen);
    if (screen.rem <= 0)
        return 0;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c.get(), 0, screen.data->root, XCB_ATOM_RESOURCE_MANAGER,
                                                              XCB_ATOM_STRING, 0, 1 << 16);
    const std::unique_ptr<xcb_get_property_reply_t, void (*)(void *)> reply(
        xcb_get_property_reply(c.get(), cookie, nullptr), std::free);
    if (!reply)
        return 0;
    const QString resources = QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                                  xcb_get_property_value_length(reply.get()));
    static const QRegularExpression dpi(QStringLiteral("^Xft\\.dpi:\\s*([0-9.]+)\\s*$"),
                                        QRegularExpression::MultilineOption);
    return qRound(dpi.match(resources).captured(1).toDouble());
}

} // namespace

void display::enableHighDpi()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The desktop's own text size, 1.25 and 1.5 too: Qt would round those
    // to 1, and the fixed layout's pixel fonts would then ignore it (its pt
    // fonts would not). Scaling layout and fonts together keeps every text
    // in the room it has at 1x. Only a size the desktop set (Xft.dpi): without
    // one Qt guesses from the screen's physical size (Xvfb, offscreen: 100
    // dpi), and that guess stays rounded to 1 as before. A policy the user
    // sets in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY") && desktopXftDpi() > 0)
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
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
