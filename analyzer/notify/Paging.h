#pragma once
// Paging: sending short text messages to pagers through a separate paging server on the same
// machine. The analyzer is only a client. One conversation with the server serves every paging
// client in the process; a PagingClient keeps no state of its own and works through that
// shared conversation, connecting on demand.
//
// The conversation is abstract. The program installs the one over the session bus
// (analyzer/notify/ui/BusPaging.h) with SetPagingConversation; until then, and in programs that
// install none, the shipped conversation never connects (paging is reported as not available and
// every page fails). Tests install an in-process fake server the same way.
//
// All of this runs on the user-interface thread.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zw {
class MessageSink;
}

namespace zx {

// How long the client waits for the server to take a command and to give its answer.
inline constexpr std::chrono::milliseconds kPagingExecuteTimeout{1000};
inline constexpr std::chrono::milliseconds kPagingRequestTimeout{100000};
// The time-outs the clients use: the two above unless changed (tests make them longer where
// they are not about time, and shorten the answer's to see it run out).
struct PagingTimeouts {
  std::chrono::milliseconds execute = kPagingExecuteTimeout;
  std::chrono::milliseconds request = kPagingRequestTimeout;
};
PagingTimeouts CurrentPagingTimeouts();
void SetPagingTimeouts(const PagingTimeouts& timeouts);
// The item that holds the server's answer to the last command.
inline constexpr std::string_view kPagingResultItem = "Result";

// The paging server's commands: id, command text (printf form) and description. The client
// sends 1 (a page), 4 (subscriber names) and 5 (group names).
struct PagingCommand {
  int id;
  std::string_view format;
  std::string_view description;
};
inline constexpr std::array<PagingCommand, 9> kPagingCommandTable{{
    {1, "[send page \"%s\" to \"%s\" %s]", "Send page"},
    {2, "[page status %ld]", "Get page status"},
    {3, "[queue status %ld]", "Get queue status"},
    {4, "[subscriber names]", "Get subscriber names"},
    {5, "[group names]", "Get group names"},
    {6, "[export services \"%s\" ]", "Import services"},
    {7, "[export subscribers \"%s\" ]", "Import subscribers"},
    {8, "[export messages \"%s\" ]", "Import messages"},
    {9, "[export log \"%s\" ]", "Import log"},
}};
// The longest command handed to the server, its terminating NUL included.
inline constexpr std::size_t kPagingCommandBuffer = 512;
// How much of a name list answer is read.
inline constexpr std::size_t kPagingNameListLimit = 256;

// Told to the user, once each time the server ends the conversation.
inline constexpr std::string_view kPagingServerGoneText =
    "The Beepwire! server became unavailable\r\nAll paging notifications will cease until the Beepwire! "
    "software is restarted";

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
// knows): [send page "<text>" to "<subscriber>" ]. Both are quoted safely: a double quote becomes
// a single one, brackets become parentheses and control characters blanks, so that nothing in a
// page (page texts come from captured packets) can end the command or add one of its own. The
// text is cut, never in the middle of a character, so the command fits the server's buffer.
std::string SendPageCommand(std::string_view text, std::string_view subscriber);

// A name list answer cut into names: at most the first 256 characters, split at commas; from
// each piece one leading double quote is dropped and the piece is cut at its last double quote;
// empty pieces name nobody and are left out.
std::vector<std::string> SplitPagingNameList(std::string_view answer);

// The conversation implementation calls this when the server ends the conversation: the user
// is told once (through the sink set with SetPagingMessageSink, under the product title), until
// the next successful connection.
void PagingServerDisconnected();
// Where that message goes; null (the start) shows nothing.
void SetPagingMessageSink(zw::MessageSink* sink);

class PagingClient {
 public:
  // True when the conversation is up; otherwise after one connection attempt, whether that
  // brought it up.
  bool IsServerAvailable();
  // Sends `text` to `subscriber` (empty for none): connects first when needed (one attempt),
  // hands the server the send command, then asks for its answer and appends it to `result`.
  // True when both steps succeeded; the answer's text is not examined.
  bool SendPage(std::string_view text, std::string_view subscriber, std::string& result);
  // The server's subscriber or group names, appended to `names` in the server's order; false
  // when the server cannot be reached or does not answer (one connection attempt).
  bool GetSubscriberNames(std::vector<std::string>& names);
  bool GetGroupNames(std::vector<std::string>& names);

 private:
  bool EnsureConnected();
  bool GetNames(int command, std::vector<std::string>& names);
};

}  // namespace zx
