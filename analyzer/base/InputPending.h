#pragma once
// Whether user input is waiting: long loops on the user-interface thread (the capture poll, the
// catch-up of a packet processor that joined late) ask this after each step and stop early, so
// that a large amount of work never freezes the windows.
//
// The logic cannot look at the window system itself, so the question goes to a hook that the
// user-interface layer installs at start-up (InstallUiInputPending in WindowHelpers.h). Without a
// hook the answer is always false: tests and tools run their loops to the end, or install a hook
// of their own to see a loop give way.

namespace zx {

// The question asked; it must be cheap, it is asked once per packet.
using InputPendingHook = bool (*)();

// Installs `hook` (null restores the default, which always answers false) and returns the hook
// installed before. Call it on the user-interface thread while no loop runs.
InputPendingHook SetInputPendingHook(InputPendingHook hook) noexcept;

// True when the installed hook says that user input is waiting.
bool IsInputPending();

}  // namespace zx
