#pragma once
// The access keys of a window's own controls ("&Start", "Test an &FTP server", a label's "&Host:")
// before those of a menu bar above them: a letter that a control of the window carries presses
// that control (as a dialog's keys do), and only a letter no shown, enabled control carries goes
// on to the menu bar. Alt and the letter presses a button, toggles a check box, picks a radio
// button or moves the focus to a label's field; a letter that two controls share moves the focus
// from one to the next.
class QEvent;
class QWidget;

namespace zw {

// Takes a shortcut override or key press `event` that is the access key of a control inside
// `container`: the override is accepted (so no menu bar or shortcut sees it) and the press does
// what the key does. Answers whether the event was taken.
bool TakeAccessKey(QWidget& container, QEvent& event);

// While the focus is in `window` (a top-level window with a menu bar of its own), its controls'
// access keys come before the menu bar's.
void ControlAccessKeysFirst(QWidget& window);

}  // namespace zw
