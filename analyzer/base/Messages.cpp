#include "analyzer/base/Messages.h"

#include <optional>
#include <utility>

#include "analyzer/base/StringTable.h"
#include "platform/MessageBox.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

struct Owner {
  zw::MessageSink* sink = nullptr;
  std::string caption;
};

Owner& TheOwner() {
  static Owner owner;
  return owner;
}

}  // namespace

void SetMessageOwner(zw::MessageSink* sink, std::string caption) {
  Owner& owner = TheOwner();
  owner.sink = sink;
  owner.caption = std::move(caption);
}

int ShowMessage(std::string_view text, unsigned flags) {
  const Owner& owner = TheOwner();
  if (owner.sink == nullptr) return 0;
  // A modal box runs the event loop, which may set another owner meanwhile: keep a copy.
  const std::string caption = owner.caption;
  return owner.sink->Show(text, caption, flags);
}

int ShowMessageTitled(std::string_view text, std::string_view caption, unsigned flags) {
  zw::MessageSink* sink = TheOwner().sink;
  if (sink == nullptr) return 0;
  const std::string title(caption);
  return sink->Show(text, title, flags);
}

bool AskToCloseWithoutSaving(std::string_view what, std::string_view reason) {
  const std::string text = "The " + std::string(what) + " could not be saved.\r\n\r\n" + std::string(reason) +
                           "\r\n\r\nClose without saving them?";
  return ShowMessage(text, zw::mb::YesNo | zw::mb::IconExclamation | zw::mb::DefButton2) == zw::idb::Yes;
}

void ReportNotSaved(std::string_view what, std::string_view reason) {
  ShowMessage("The " + std::string(what) + " could not be saved.\r\n\r\n" + std::string(reason),
              zw::mb::Ok | zw::mb::IconStop);
}

int ShowMessageId(int id, unsigned flags) {
  const std::optional<std::string> text = LoadString(id);
  if (!text) return 0;
  return ShowMessage(zw::Utf8Prefix(*text, kMaxMessageChars), flags);
}

std::string RangeErrorText(long long low, long long high) {
  return "Value is not in the range " + std::to_string(low) + " to " + std::to_string(high) + ".";
}

}  // namespace zx
