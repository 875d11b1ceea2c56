#pragma once
// Background work that serves a capture without being part of its hot path (making memory
// present, reading a fresh ring's pages ahead of its reader, sampling counters) runs below
// ordinary work, so that the window thread keeps its processor on a busy machine: a user without
// privilege cannot raise the window, but may always lower its own helpers. The lowering is the
// calling thread's own (Linux keeps the nice value per thread) and passes to the threads it makes
// from then on, so it is for threads that serve nothing else afterwards (no pool's threads).

namespace zw {

// The nice value of work below ordinary work.
inline constexpr int kBelowOrdinaryNice = 10;

// Lowers the calling thread to kBelowOrdinaryNice. Never raises it (a thread already lower stays
// where it is) and leaves a real-time policy the thread was given as it is.
void RunBelowOrdinaryWork() noexcept;

// Brings the calling thread down to ordinary work (nice 0) when it runs above it (a thread made by
// a raised one inherits the raise); a thread at or below ordinary work stays where it is.
void RunNoAboveOrdinaryWork() noexcept;

// Whether the calling thread runs below ordinary work (at kBelowOrdinaryNice or lower).
bool RunsBelowOrdinaryWork() noexcept;

}  // namespace zw
