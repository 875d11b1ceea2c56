#pragma once
// Files and web addresses handed to the desktop's opener (xdg-open, looked up in PATH), which
// starts the user's viewer or browser for them. The opener's own result tells whether a program
// took the file: it ends with status 0 when one did, and on a desktop without a viewer for the
// type it ends with an error (4 on a plain Debian). The opener is not waited for on the GUI
// thread (on some desktops it runs as long as the viewer it starts); its result arrives later.

#include <QObject>
#include <QString>
#include <functional>

namespace zw {

// The opener's outcome: 0 a program took the target; 1 to 4 the opener's exit statuses (bad
// arguments, no such file, no tool for the job, the tool failed); -1 no opener could be started.
inline constexpr int kOpenerNotStarted = -1;

// Hands `target` (a local file path or an address with a scheme) to the opener. `done` runs
// once on the GUI thread with the outcome, unless `context` is deleted first.
void OpenWithDesktop(const QString& target, QObject* context, std::function<void(int outcome)> done);

// A sentence for a failed outcome, for the user ("" for 0).
QString DesktopOpenerProblem(int outcome);

}  // namespace zw
