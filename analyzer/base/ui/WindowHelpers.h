#pragma once
// Window, menu and input helpers shared by the analyzer's windows: centring a window on the
// primary screen, finding the menu that holds a command, the dialogs' Help button, and telling
// long loops on the user-interface thread to give way to the user.

#include <functional>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "analyzer/base/InputPending.h"

class QDialogButtonBox;
class QMenu;
class QPushButton;
class QWidget;

namespace zw {
class NumberSpinBox;
}

namespace zx {

// The top-left corner that centres a window of size `window` on `screen`:
// ((screen width - window width) / 2, likewise for the height), from the screen's own corner.
QPoint CenteredOrigin(const QRect& screen, const QSize& window);

// Moves a top-level window so that it is centred on the primary screen, without resizing,
// activating or raising it; a null window does nothing.
void CenterWindowOnScreen(QWidget* window);

// The menu that holds the command `commandId` (the int in a QAction's data()), searched depth
// first: for each item in order, a pop-up is searched first and a hit inside it is returned;
// otherwise the menu whose item has the id. Null when no item has it (or `menu` is null).
QMenu* FindMenuWithCommand(QMenu* menu, int commandId);

// What a dialog's Help button shows: the program's help at its contents. The program sets it at
// start-up (and clears it with an empty function when it ends).
void SetDialogHelp(std::function<void()> help);
// Adds a "Help" button to `buttons` that shows the program's help; it is disabled while no help
// is set (a dialog made without the program, as in a test). The box's standard buttons then get
// their plain texts (PlainButtonTexts).
QPushButton* AddHelpButton(QDialogButtonBox& buttons);
// Gives the standard buttons of `buttons` the texts the dialogs have on every desktop: "OK",
// "Cancel", "Close" and "Help", without access keys (Enter and Escape press OK and Cancel). A
// desktop's own texts may carry keys ("&OK", "&Cancel" on GNOME) that take the letter of a
// control of the dialog, whose key would then only step the focus. Call it once the box holds
// its standard buttons (AddHelpButton does). Apply keeps the text its dialog gives it.
void PlainButtonTexts(QDialogButtonBox& buttons);

// Whether long work on the user-interface thread should stop and let the event loop run: true
// when the thread has been away from its event loop for longer than a short budget (see
// InputPendingMonitor). A loop that stops continues later from a zero-delay timer or the next
// poll. Always false without an application object and on other threads.
bool UiInputPending();

// Lets the waiting events run (QCoreApplication::processEvents) once the thread has been away
// from its event loop for the same budget; does nothing before that, without an application
// object and on other threads.
void UiLetEventsIn();

// Makes UiInputPending the answer of the logic's IsInputPending and UiLetEventsIn its
// LetEventsIn (InputPending.h). The program calls it once at start-up, after creating its
// application object.
void InstallUiInputPending();

// Whether the number typed in `field` lies in its range. When it does not (or the field is
// empty), `show` brings the field's page up, a message names the range and the field gets the
// focus with its text selected.
bool CheckNumberField(zw::NumberSpinBox& field, const std::function<void()>& show = {});

}  // namespace zx
