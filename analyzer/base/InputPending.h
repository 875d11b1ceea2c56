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

// Letting events in: a loop that cannot stop early and continue later (the packet list's select,
// hide, unhide and thread commands) calls LetEventsIn every few steps instead, and the hook runs
// the events that wait (timers, paints, input) before the loop goes on. Whatever those events may
// do to the loop's data must be held off meanwhile (the capture document's busy guard does that
// for the buffer and the packet rows). The user-interface layer installs the hook at start-up
// with the input hook (InstallUiInputPending); without one, LetEventsIn does nothing.
using EventPumpHook = void (*)();

// Installs `hook` (null: none) and returns the hook installed before. Call it on the
// user-interface thread while no loop runs.
EventPumpHook SetEventPumpHook(EventPumpHook hook) noexcept;

// Runs the installed hook; cheap when it decides that nothing needs to run.
void LetEventsIn();

}  // namespace zx
