#pragma once
// Finger and Who Is, the test halves of tools 8 and 9: one TCP connection to the finger service
// (port 79) or a WHOIS server (port 43), a query, and the answer shown as plain text. The answer
// is never interpreted: tabs become blanks, line ends become CR LF, and nothing else is changed.
//
// Every read is bounded: it waits at most kReplyIdleLimit for the next bytes, the whole answer
// takes at most kReplyTimeLimit and is cut at kReplyByteLimit, and a cancel (or the window
// closing) ends a waiting read within about 100 ms, so a server that never closes, or one that
// drips a byte at a time, cannot hold the tool or the program's exit. A time-out is an error in
// both tools, told with the bound that ended it (the window's Timeout field is the connect's
// alone); whatever arrived before a time-out or a cancel stays in the result.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class TextControl;

inline constexpr std::size_t kReplyByteLimit = std::size_t{1} << 20;
inline constexpr std::chrono::milliseconds kReplyIdleLimit{15000};
inline constexpr std::chrono::milliseconds kReplyTimeLimit{60000};

// The reply cleaning of both tools: every tab becomes a blank; a CR followed by LF becomes a
// blank and every other CR an LF; the piece is cut at each LF and every part is appended to
// `result` followed by CR LF (a last part is appended only when it is not empty). NUL bytes are
// dropped. An empty piece adds nothing.
void AppendReplyText(std::string_view piece, std::string& result);

// The longest user part that the finger query ("/W " + user + CR LF) takes.
inline constexpr std::size_t kFingerUserLimit = 250;

class CTextQueryTest : public CToolTest {
 public:
  explicit CTextQueryTest(std::uint32_t toolNumber);

  void ClearResults() override;
  std::string Result() const;

  std::uint16_t timeout = 500;  // connect time-out, ms (the answer has the read bounds below)
  std::uint16_t port = 0;

  void SetNameService(NameService names) { names_ = std::move(names); }
  // The read bounds (tests shorten them).
  void SetReplyLimits(std::size_t bytes, std::chrono::milliseconds idle,
                      std::chrono::milliseconds whole = kReplyTimeLimit) {
    byteLimit_ = bytes;
    idleLimit_ = idle;
    timeLimit_ = whole;
  }

 protected:
  enum class ReadEnd { Closed, Idle, TimeLimit, Limit, Cancelled, Failed };
  // What a read that ended at a bound tells the user: which bound it was, with its length ("No
  // answer from the server for 15 seconds"), since the window's time-out is the connect's alone.
  std::string BoundText(ReadEnd end) const;
  // Reads the answer in pieces of `pieceSize` bytes at most until the peer closes, the bounds are
  // reached, a cancel comes or a read fails (`error` then holds its socket error code), and
  // appends it to the result cleaned line by line (a line split between reads stays one line).
  ReadEnd ReadAnswer(int fd, std::size_t pieceSize, int& error);
  // Connects a TCP socket to address:port; the socket, or -1 with `error` set (`noSocket` true
  // when none could be made).
  int Connect(std::uint32_t address, int& error, bool& noSocket) const;
  void SetResult(std::string text);

  NameService names_;
  mutable std::mutex mutex_;
  std::string result_;
  std::size_t byteLimit_ = kReplyByteLimit;
  std::chrono::milliseconds idleLimit_ = kReplyIdleLimit;
  std::chrono::milliseconds timeLimit_ = kReplyTimeLimit;
};

class CFingerTest final : public CTextQueryTest {
 public:
  CFingerTest();  // time-out from the preferences, port 79

  void Execute() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1 failed (status says why), -1 cancelled. The result goes to `result` too.
  int Run(CommandTarget* window, TextControl* status, TextControl* result);

  std::string emailId;
  std::atomic<int> longResponse{0};

  // The split of an e-mail id at its last "@" (so "user@relay@host" asks host about
  // "user@relay"); false without "@".
  static bool SplitEmailId(std::string_view emailId, std::string& user, std::string& host);
  // The query: "/W " when asked for, the user, CR LF.
  static std::string Query(std::string_view user, bool longResponse);
};

class CWhoisTest final : public CTextQueryTest {
 public:
  CWhoisTest();  // time-out and server from the preferences, port 43

  void Execute() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  int Run(CommandTarget* window, TextControl* status, TextControl* result);

  std::string query;
  std::string server;
};

}  // namespace zwl
