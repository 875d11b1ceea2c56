#pragma once
// Paging: sending short text messages to pagers through a separate paging server on the same
// machine. The analyzer is only a client. One conversation with the server serves every paging
// client in the process; a PagingClient keeps no state of its own and works through that
// shared conversation, connecting on demand.
//
// The conversation is abstract: on this platform there is no paging server, so the shipped
// conversation never connects (paging is reported as not available and every page fails).
// Tests install an in-process fake server with SetPagingConversation.
//
// All of this runs on the user-interface thread.

#include <chrono>
#include <string>
#include <string_view>

namespace zx {

// How long the client waits for the server to take a command and to give its answer.
inline constexpr std::chrono::milliseconds kPagingExecuteTimeout{1000};
inline constexpr std::chrono::milliseconds kPagingRequestTimeout{100000};
// The item that holds the server's answer to the last command.
inline constexpr std::string_view kPagingResultItem = "Result";

class PagingConversation {
 public:
  virtual ~PagingConversation() = default;
  // One attempt to (re)connect to the server; true when the conversation is up afterwards.
  virtual bool Connect() = 0;
  // Whether the conversation is up and the server has not ended it.
  virtual bool IsConnected() const = 0;
  // Hands the server one command; true when it accepted it within `timeout`.
  virtual bool Execute(std::string_view command, std::chrono::milliseconds timeout) = 0;
  // Asks the server for `item` and appends its text to `answer`; true on success.
  virtual bool Request(std::string_view item, std::string& answer, std::chrono::milliseconds timeout) = 0;
};

// The shipped conversation: there is no paging server to find.
class NoPagingServer : public PagingConversation {
 public:
  bool Connect() override { return false; }
  bool IsConnected() const override { return false; }
  bool Execute(std::string_view, std::chrono::milliseconds) override { return false; }
  bool Request(std::string_view, std::string&, std::chrono::milliseconds) override { return false; }
};

// The process's one conversation: the one installed with SetPagingConversation, else the
// shipped NoPagingServer. A null pointer restores the shipped one.
PagingConversation& SharedPagingConversation();
void SetPagingConversation(PagingConversation* conversation);

// The server's command that sends `text` to `subscriber` (a person or a group the server
// knows): [send page "<text>" to "<subscriber>" ].
std::string SendPageCommand(std::string_view text, std::string_view subscriber);

class PagingClient {
 public:
  // True when the conversation is up; otherwise after one connection attempt, whether that
  // brought it up.
  bool IsServerAvailable();
  // Sends `text` to `subscriber` (empty for none): connects first when needed (one attempt),
  // hands the server the send command, then asks for its answer and appends it to `result`.
  // True when both steps succeeded; the answer's text is not examined.
  bool SendPage(std::string_view text, std::string_view subscriber, std::string& result);
};

}  // namespace zx
