#pragma once

class QAbstractButton;

namespace display {

// A tool button answers only Space. The window's own buttons (the state
// buttons, the panels' small ones, the caption's) take Enter and Return as
// well, as a dialog's push button does, so the keyboard presses whatever
// has the focus with either key.
void pressOnEnter(QAbstractButton *button);

} // namespace display
