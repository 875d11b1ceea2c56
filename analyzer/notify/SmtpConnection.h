#pragma once
// One conversation with an SMTP server: connect and greet (HELO), send messages (MAIL, one RCPT
// per recipient, DATA), and say goodbye (QUIT). The e-mail thread uses one connection per batch
// of queued messages; the e-mail options page sends its test message with one on the
// user-interface thread.
//
// Every step waits a bounded time: the connection attempt, each write and each reply have their
// own time-out, so a server that stalls ends the step with its error instead of hanging the
// caller; a conversation may also have an overall deadline, from the connect on, that cuts every
// step short once it has passed (a server that answers each step just within its time-out). Replies are read line by line until the final line of the reply ("ddd " or "ddd"), so
// multi-line replies and replies split across segments keep the dialogue in step.
//
// What goes to the server is checked first: a CR, LF or other control character in the sender,
// a recipient or the subject is refused (it would add header lines or commands of its own); the
// body's line ends become CRLF, a line that starts with a dot gets a second one (so no line of the
// body can end the data early), and control characters other than tab are dropped. A subject or
// body beyond ASCII is sent as UTF-8 in 7-bit forms, and its headers say so.
//
// Each operation returns true or false and leaves the reason in LastError(), one of the texts
// below; a message sent while not connected fails with the reason the connection was lost (the
// connect's own error), never with an earlier message's. A connection is used by one thread; Abort may be called from any other thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/notify/MailQueue.h"

namespace zx {

// The reply each step expects.
enum class SmtpReplyStep : int {
  Greeting = 0,  // 220
  Helo = 1,      // 250
  Mail = 2,      // 250
  Rcpt = 3,      // 250 (251: the server forwards)
  EndOfData = 5, // 250
  Quit = 6,      // 221
  Data = 7,      // 354
  Reset = 8,     // 250
};

// The connection's error texts.
namespace smtp_error {
inline constexpr std::string_view kInvalidHost = "Invalid Host";
inline constexpr std::string_view kCouldNotConnect = "Couldn't connect to host";
inline constexpr std::string_view kNoLocalHostName = "Couldn't get local host name";
inline constexpr std::string_view kConnectionDenied = "Connection denied by host";
inline constexpr std::string_view kInvalidRecipient = "Invalid recipient";
inline constexpr std::string_view kInvalidSender = "Invalid sender";
inline constexpr std::string_view kInvalidSubject = "Invalid subject";
inline constexpr std::string_view kSendDenied = "Host denied send request";
inline constexpr std::string_view kRecipientDenied = "Host denied specified recipient";
inline constexpr std::string_view kDataDenied = "Host denied data";
inline constexpr std::string_view kBodyFailed = "Error sending message body";
inline constexpr std::string_view kNoResponse = "No response from host";
inline constexpr std::string_view kNotConnected = "Not connected";
}  // namespace smtp_error

// The port a server listens on when the settings name none.
inline constexpr int kDefaultSmtpPort = 25;

struct SmtpTimeouts {
  std::chrono::milliseconds connect{10000};  // the TCP connection attempt
  std::chrono::milliseconds reply{30000};    // each reply, from the command's end to its last line
  std::chrono::milliseconds send{30000};     // each write
  std::chrono::milliseconds conversation{0}; // everything from the connect on (0: no limit)
};

// The recipients text cut into addresses: at commas and semicolons, blanks around each removed,
// empty pieces left out.
std::vector<std::string> SplitRecipients(std::string_view recipients);
// Whether `text` may stand in a header line or a command: no control characters (CR, LF, NUL ...).
bool IsSafeHeaderText(std::string_view text);
// An address for MAIL or RCPT: not empty, safe header text, no angle brackets or blanks.
bool IsSafeAddress(std::string_view address);
// The body as it goes into the data: CRLF line ends (CR, LF and CRLF all end a line), dot-stuffed,
// lines longer than 998 characters broken, control characters other than tab dropped.
std::string EncodeBody(std::string_view body);
bool IsAscii(std::string_view text);
// A body quoted-printable: lines as EncodeBody reads them, each byte outside printable ASCII,
// "=" and a blank that ends a line as "=XX", lines kept within 76 characters by soft breaks.
std::string EncodeQuotedPrintable(std::string_view body);
// A header text of UTF-8 as encoded words ("=?UTF-8?B?...?="), each of whole characters,
// folded onto continuation lines between words.
std::string EncodeHeaderWords(std::string_view text);

class CSmtpConnection {
 public:
  explicit CSmtpConnection(SmtpTimeouts timeouts = {});
  ~CSmtpConnection();
  CSmtpConnection(const CSmtpConnection&) = delete;
  CSmtpConnection& operator=(const CSmtpConnection&) = delete;

  // Resolves `server` (a dotted address or a host name), connects, reads the greeting (220) and
  // greets with HELO (250). On a failure the socket is closed.
  bool Connect(std::string_view server, int port);
  // One message: MAIL, RCPT for each recipient, DATA, the header block and the body. A refusal
  // after MAIL was accepted resets the transaction (RSET) so the next message can follow on the
  // same connection; a connection that broke is closed.
  bool SendMessage(const CMailMessage& message);
  // QUIT (221) and close. False when not connected ("Not connected") or without the answer.
  bool Disconnect();
  // Reads one whole reply and compares its code with the step's.
  bool CheckReply(SmtpReplyStep step);

  bool Connected() const { return connected_; }
  const std::string& LastError() const { return lastError_; }
  // The last reply read, all its lines (for the log and tests).
  const std::string& LastReply() const { return lastReply_; }

  // From another thread: ends the conversation at once (a step waiting on the server fails now).
  void Abort();

 private:
  bool Fail(std::string_view error);
  bool SendAll(std::string_view data);
  // Reads one reply; its code, or -1 when none came in time or the server closed (the socket
  // is closed then).
  int ReadReply();
  int ReadReplyLines();
  // A command and whether its reply has the step's code.
  bool Command(std::string_view command, SmtpReplyStep step);
  // Closes the socket of a conversation that broke; false.
  bool Broken();
  // The end of a step that may take `step`, or the conversation's deadline when that comes first.
  std::chrono::steady_clock::time_point Deadline(std::chrono::milliseconds step) const;
  // A failure of Connect: the reason also stands for the messages that find no connection.
  bool ConnectFailed(std::string_view error);
  void Reset();
  void CloseSocket();

  SmtpTimeouts timeouts_;
  std::mutex socketMutex_;  // guards fd_ between the owner's close and Abort
  int fd_ = -1;
  std::atomic<bool> aborted_{false};
  bool connected_ = false;
  std::string server_;
  int port_ = 0;
  std::string lastError_;
  std::string connectError_;  // why the last Connect failed; empty after one that worked
  std::chrono::steady_clock::time_point conversationEnd_ = std::chrono::steady_clock::time_point::max();
  std::string lastReply_;
  std::string pending_;  // bytes read past the end of the last reply
};

}  // namespace zx
