#pragma once
#include <QPoint>
#include <QRect>

namespace display {

// Where a dialog's frame goes: centred on its parent's frame (on the
// available area when the parent rectangle is empty), then moved into the
// screen's available area. A dialog larger than that area keeps its
// top-left corner visible, where its title bar and first fields are.
// Every rectangle is a frame rectangle in the same (virtual desktop)
// coordinates; only the dialog's size is used.
QPoint dialogPosition(const QRect &dialog, const QRect &parent, const QRect &available);

// Whether a frame lies as dialogPosition may leave it: inside the area
// along each axis where it fits, else starting at the area's edge.
bool frameOnScreen(const QRect &frame, const QRect &available);

} // namespace display
