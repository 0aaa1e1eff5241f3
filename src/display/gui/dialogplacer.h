#pragma once
#include <QObject>

class QWidget;

namespace display {

// Puts a shown top-level dialog where display::dialogPosition says: on
// `parent`'s window (on the primary screen when there is none or it is
// hidden), within that screen's available area. A dialog larger than that
// area is first made smaller, as far as its layout's minimum allows. The
// window manager's frame is known only once the dialog is mapped; if it
// then reaches outside the area, the dialog is placed again.
void placeDialog(QWidget *dialog, const QWidget *parent);

// Installed on the application: every dialog and message box that Qt would
// centre itself is placed by placeDialog instead, so all follow one rule.
class DialogPlacer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace display
