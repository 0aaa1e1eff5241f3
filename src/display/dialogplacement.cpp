#include "display/dialogplacement.h"

#include <QtGlobal>

// One axis: centred on the anchor, the far edge pulled in before the near
// one is pushed out, so the top-left wins when the dialog does not fit.
static int placeSpan(int length, int anchorStart, int anchorLength, int areaStart, int areaLength)
{
    const int centred = anchorStart + (anchorLength - length) / 2;
    return qMax(qMin(centred, areaStart + areaLength - length), areaStart);
}

QPoint display::dialogPosition(const QRect &dialog, const QRect &parent, const QRect &available)
{
    const QRect anchor = parent.isEmpty() ? available : parent;
    return QPoint(placeSpan(dialog.width(), anchor.x(), anchor.width(), available.x(), available.width()),
                  placeSpan(dialog.height(), anchor.y(), anchor.height(), available.y(), available.height()));
}

bool display::frameOnScreen(const QRect &frame, const QRect &available)
{
    const auto fits = [](int start, int length, int areaStart, int areaLength) {
        return length <= areaLength ? start >= areaStart && start + length <= areaStart + areaLength
                                    : start == areaStart;
    };
    return fits(frame.x(), frame.width(), available.x(), available.width())
        && fits(frame.y(), frame.height(), available.y(), available.height());
}
