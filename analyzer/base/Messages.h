#pragma once
// The program's message boxes: owned by the main window and captioned with the application's
// name. The window layer sets the owner (a zw::MessageSink over the main window) at start-up
// and clears it when the main window goes; tests set a recording sink.
//
// All of this runs on the user-interface thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zw {
class MessageSink;
}

namespace zx {

// Texts taken from the string table for a message box are cut to this many characters.
inline constexpr std::size_t kMaxMessageChars = 255;

// Sets where message boxes go and their caption (the application's name, e.g. "CableVane");
// a null sink means there is no main window to own them.
void SetMessageOwner(zw::MessageSink* sink, std::string caption);

// Shows `text` ("\r\n" breaks lines) with the message-box `flags` (zw::mb) and returns the
// button pressed (zw::idb), or 0 when no owner is set.
int ShowMessage(std::string_view text, unsigned flags);
// As ShowMessage under its own caption.
int ShowMessageTitled(std::string_view text, std::string_view caption, unsigned flags);

// As ShowMessage with the string-table text `id`, cut to kMaxMessageChars characters; 0 also
// when the text is missing.
int ShowMessageId(int id, unsigned flags);

// The message of a number refused by a range check: "Value is not in the range 14 to 1518."
std::string RangeErrorText(long long low, long long high);

// A document's save failed as it was about to close: tells the user that the `what` (e.g.
// "names") could not be saved and why (`reason` names the file), and asks whether to close
// without them. True when the user lets the changes go; false (keep the document open) also
// when no owner is set to ask.
bool AskToCloseWithoutSaving(std::string_view what, std::string_view reason);

// A save the user caused failed and nothing is left to ask: says so, with the reason.
void ReportNotSaved(std::string_view what, std::string_view reason);

}  // namespace zx
