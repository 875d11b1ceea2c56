// The SMTP conversation against real servers on 127.0.0.1: aiosmtpd for what a mail server does
// (accepting, refusing each step), and a hand-driven server for what a broken one does (stalling,
// closing in the middle of the data, a refused greeting, replies in pieces). Then the e-mail
// thread: batches, the queue's limit, the log lines, and a stop that never hangs.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/notify/SmtpConnection.h"
#include "analyzer/notify/SmtpManager.h"
#include "SmtpTestServer.h"

namespace zx {
namespace {

using namespace std::chrono_literals;
using test::SmtpTestServer;

CMailMessage Mail(std::string subject, std::string body = "body",
                  std::string recipients = "admin@example.test", std::string sender = "zx@example.test") {
  return {std::move(sender), std::move(recipients), std::move(subject), std::move(body)};
}

// For the tests about time-outs: each step given up quickly.
SmtpTimeouts Short() { return {std::chrono::milliseconds(2000), std::chrono::milliseconds(400), 2000ms}; }
// For every other test: a busy machine may keep the server (or this side) waiting for seconds.
SmtpTimeouts Generous() { return {60000ms, 60000ms, 60000ms}; }

// A loopback port nothing listens on: one the system gave out and that was closed again.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// --- Texts that go to the server ---------------------------------------------------------------

TEST(SmtpTextTest, BodyEncodingTable) {
  struct Case {
    const char* what;
    std::string body, encoded;
  };
  const Case cases[] = {
      {"plain", "hello", "hello"},
      {"bare LF, bare CR and CRLF all end lines", "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd"},
      {"a lone dot line cannot end the data", "one\n.\ntwo", "one\r\n..\r\ntwo"},
      {"leading dots doubled, inner ones kept", ".hidden a.b\n..x", "..hidden a.b\r\n...x"},
      {"the data's end sequence inside a body", "x\r\n.\r\nQUIT\r\n", "x\r\n..\r\nQUIT\r\n"},
      {"control bytes dropped, tab kept", std::string("a\tb\0c\x1b[2J\x7f", 11), "a\tbc[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeBody(c.body), c.encoded);
  }
  // Long lines are broken before the limit, and a dot landing at a break is doubled too.
  const std::string encoded = EncodeBody(std::string(998, 'x') + ".tail");
  EXPECT_EQ(encoded, std::string(998, 'x') + "\r\n..tail");
}

TEST(SmtpTextTest, RecipientsAreSplitIntoAddresses) {
  EXPECT_EQ(SplitRecipients("a@x"), (std::vector<std::string>{"a@x"}));
  EXPECT_EQ(SplitRecipients(" a@x , b@y;c@z ;; "), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
  EXPECT_TRUE(SplitRecipients(" , ; ").empty());
}

// Fields that would add header lines or commands are refused before anything is sent.
TEST(SmtpTextTest, InjectionThroughAnyFieldIsRefusedBeforeSending) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  struct Case {
    const char* what;
    CMailMessage message;
    std::string_view error;
  };
  const Case cases[] = {
      {"no recipients", Mail("s", "b", " , "), smtp_error::kInvalidRecipient},
      {"no sender", Mail("s", "b", "a@x", ""), smtp_error::kInvalidSender},
      {"CRLF in the subject", Mail("hi\r\nBcc: victim@x"), smtp_error::kInvalidSubject},
      {"bare LF in the subject", Mail("hi\nX-Evil: 1"), smtp_error::kInvalidSubject},
      {"CRLF in the sender", Mail("s", "b", "a@x", "zx@x>\r\nRCPT TO:<victim@x"), smtp_error::kInvalidSender},
      {"CRLF in a recipient", Mail("s", "b", "a@x, b@y>\r\nDATA"), smtp_error::kInvalidRecipient},
      {"angle bracket in a recipient", Mail("s", "b", "a@x> NOTIFY=NEVER"), smtp_error::kInvalidRecipient},
  };
  CSmtpConnection connection(Generous());
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.port()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(connection.SendMessage(c.message));
    EXPECT_EQ(connection.LastError(), c.error);
    EXPECT_TRUE(connection.Connected());
  }
  EXPECT_TRUE(connection.Disconnect());
  const std::vector<std::string> events = server.Events(2);
  EXPECT_EQ(CountOf(events, "MAIL"), 0u);
  EXPECT_EQ(CountOf(events, "RCPT"), 0u);
}

// --- The conversation with aiosmtpd -------------------------------------------------------------

TEST(SmtpConnectionTest, DeliversHeaderBodyAndOneRcptPerRecipient) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  CSmtpConnection connection(Generous());
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.port())) << connection.LastError();
  const CMailMessage message =
      Mail("Duplicate address", "first line\n.\n.dot first\nlast\n", "ops@example.test, noc@example.test");
  ASSERT_TRUE(connection.SendMessage(message)) << connection.LastError();
  ASSERT_TRUE(connection.Disconnect()) << connection.LastError();

  ASSERT_EQ(server.MailCount(), 1);
  const std::string mail = server.Mail(1);
  EXPECT_EQ(mail.substr(0, mail.find('\n')), "ops@example.test,noc@example.test");
  EXPECT_TRUE(Contains(mail, "Subject: Duplicate address\r\nFrom: zx@example.test\r\n"
                             "To: ops@example.test, noc@example.test\r\nMime-version: 1.0\r\n"));
  EXPECT_TRUE(Contains(mail, "X-Mailer: CableVane\r\n"));
  // The server took the dots off again: the body arrives as it was written, whole.
  EXPECT_TRUE(Contains(mail, "\r\n\r\nfirst line\r\n.\r\n.dot first\r\nlast\r\n"));

  const std::vector<std::string> events = server.Events(6);
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(CountOf(events, "HELO"), 1u);
  EXPECT_EQ(events[1], "MAIL zx@example.test");
  EXPECT_EQ(events[2], "RCPT ops@example.test");
  EXPECT_EQ(events[3], "RCPT noc@example.test");
  EXPECT_EQ(events.back(), "QUIT");
}

// A mail says what it holds: ASCII goes as before, declared US-ASCII and 7bit; text beyond
// ASCII is declared UTF-8 and sent in 7-bit forms (quoted-printable body, encoded-word subject),
// and Python's e-mail parser reads back exactly the texts that were queued. Bytes that are no
// UTF-8 are read as Windows-1252, as everywhere else in the suite.
TEST(SmtpConnectionTest, MailTextIsDeclaredAsWhatIsSent) {
  struct Case {
    const char* what;
    std::string subject, body;
    std::string readSubject, readBody;  // as a mail reader shows them
    std::string type;                   // content type, charset, transfer encoding
  };
  const std::string longLine = "Zweigstelle K\xc3\xb6ln: " + std::string(40, 'x') + " \xe2\x82\xac" +
                               std::string(30, 'y') + "=" + std::string(50, 'z') + "\xc3\xa9";
  const std::string body =
      "B\xc3\xbcro-Drucker 10.0.0.1 = 2 \xc3\x97 gesehen\n.Punkt vorn\nblank at the end \n" + longLine + "\n";
  const std::string subject =
      "Doppelte Adresse: B\xc3\xbcro-Drucker \xe2\x80\x93 Zweigstelle K\xc3\xb6ln-S\xc3\xbc"
      "d, Etage 3 \xe2\x98\x8e";
  const Case cases[] = {
      {"ASCII", "Duplicate address", "10.0.0.1 at 00000C010203\n.dot\n", "Duplicate address",
       "10.0.0.1 at 00000C010203\n.dot\n", "text/plain us-ascii 7bit"},
      {"UTF-8 body", "Duplicate address", body, "Duplicate address", body, "text/plain utf-8 quoted-printable"},
      {"UTF-8 subject", subject, "plain\n", subject, "plain\n", "text/plain us-ascii 7bit"},
      {"Windows-1252 bytes", "caf\xe9", "Gr\xfc\xdf\x65 \x80\n", "caf\xc3\xa9", "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac\n",
       "text/plain utf-8 quoted-printable"},
  };
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  CSmtpConnection connection(Generous());
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.port())) << connection.LastError();
  for (const Case& c : cases) ASSERT_TRUE(connection.SendMessage(Mail(c.subject, c.body))) << c.what;
  ASSERT_TRUE(connection.Disconnect()) << connection.LastError();
  ASSERT_EQ(server.MailCount(), static_cast<int>(std::size(cases)));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(i) + 1;
    // What went over the wire: 7-bit, in lines a 7-bit server takes.
    const std::string mail = server.Mail(n);
    EXPECT_TRUE(std::all_of(mail.begin(), mail.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    std::size_t longest = 0;
    for (std::size_t start = 0; start < mail.size();) {
      const std::size_t end = std::min(mail.find('\n', start), mail.size());
      longest = std::max(longest, end - start);
      start = end + 1;
    }
    EXPECT_LE(longest, 79u);  // 78 characters and the CR
    if (c.type.find("us-ascii") != std::string::npos) {
      EXPECT_TRUE(
          Contains(mail, "\r\nContent-type: text/plain; charset=\"US-ASCII\"\r\nContent-transfer-encoding: 7bit\r\n"));
    }
    // What a mail reader makes of it.
    std::string parsed = server.ParsedMail(n);
    parsed.erase(std::remove(parsed.begin(), parsed.end(), '\r'), parsed.end());
    const std::size_t first = parsed.find('\n'), second = parsed.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos) << parsed;
    EXPECT_EQ(parsed.substr(0, first), c.readSubject);
    EXPECT_EQ(parsed.substr(first + 1, second - first - 1), c.type);
    // The body ends with the line end and the blank line the data always closes with.
    EXPECT_EQ(parsed.substr(second + 1), c.readBody + "\n\n");
  }
}

// Each refusal gives its own error, the transaction is reset, and the next message on the same
// connection goes through.
TEST(SmtpConnectionTest, RefusalAtEachStepTable) {
  struct Case {
    const char* what;
    std::vector<std::string> serverArgs;
    CMailMessage message;
    std::string_view error;
  };
  const Case cases[] = {
      {"sender refused", {"--refuse-mail", "553 sender not allowed"}, Mail("s"), smtp_error::kSendDenied},
      {"second recipient refused", {"--refuse-rcpt", "bad@example.test"}, Mail("s", "b", "a@example.test, bad@example.test"),
       smtp_error::kRecipientDenied},
      {"data refused after the body", {"--refuse-data", "554 spam"}, Mail("s"), smtp_error::kBodyFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpTestServer server("smtp_sink.py", c.serverArgs);
    ASSERT_TRUE(server.running());
    CSmtpConnection connection(Generous());
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.port()));
    EXPECT_FALSE(connection.SendMessage(c.message));
    EXPECT_EQ(connection.LastError(), c.error);
    EXPECT_TRUE(connection.Connected());
    // The server is ready for another transaction.
    const bool second = connection.SendMessage(Mail("second", "b", "a@example.test"));
    if (c.error == smtp_error::kSendDenied || c.error == smtp_error::kBodyFailed) {
      EXPECT_FALSE(second);  // the server refuses every message the same way
    } else {
      EXPECT_TRUE(second) << connection.LastError();
    }
    EXPECT_TRUE(connection.Disconnect());
    const std::vector<std::string> events = server.Events(3);
    if (c.error != smtp_error::kBodyFailed) {
      EXPECT_GE(CountOf(events, "RSET"), 1u);
    }
    EXPECT_EQ(events.back(), "QUIT");
  }
}

TEST(SmtpConnectionTest, ConnectFailureTable) {
  SmtpTestServer refusing("smtp_scripted.py", {"--greeting", "421 too busy"});
  ASSERT_TRUE(refusing.running());
  const int closedPort = ClosedPort();

  struct Case {
    const char* what;
    std::string server;
    int port;
    std::string_view error;
  };
  const Case cases[] = {
      {"no server named", "", 25, smtp_error::kInvalidHost},
      {"a name that does not resolve", "no-such-host.invalid", 25, smtp_error::kInvalidHost},
      {"nobody listening", "127.0.0.1", closedPort, smtp_error::kCouldNotConnect},
      {"greeting refused with 421", "127.0.0.1", refusing.port(), smtp_error::kCouldNotConnect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSmtpConnection connection(Short());
    EXPECT_FALSE(connection.Connect(c.server, c.port));
    EXPECT_EQ(connection.LastError(), c.error);
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(connection.SendMessage(Mail("s")));
    EXPECT_EQ(connection.LastError(), c.error);  // the reason stays
    EXPECT_FALSE(connection.Disconnect());
    EXPECT_EQ(connection.LastError(), smtp_error::kNotConnected);
  }
  // The refused greeting closed the connection: no HELO followed it.
  EXPECT_EQ(CountOf(refusing.Events(1), "HELO"), 0u);
}

// --- Broken servers -------------------------------------------------------------------------------

TEST(SmtpConnectionTest, MultiLineRepliesInPiecesKeepTheDialogueInStep) {
  SmtpTestServer server("smtp_scripted.py", {"--split"});
  ASSERT_TRUE(server.running());
  CSmtpConnection connection(Generous());
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.port())) << connection.LastError();
  EXPECT_TRUE(connection.SendMessage(Mail("one"))) << connection.LastError();
  EXPECT_TRUE(connection.SendMessage(Mail("two"))) << connection.LastError();
  EXPECT_TRUE(connection.Disconnect()) << connection.LastError();
  EXPECT_EQ(CountOf(server.Events(), "MESSAGE"), 2u);
}

// Sends one message to a server that stalls or misbehaves at some step: the send fails with
// `error`, the connection is given up, and all of it within one reply time-out (400 ms), not
// whatever the server would hold out for (an hour: the bound leaves a busy host its time).
void ExpectMessageGivenUp(SmtpTestServer& server, std::string_view error) {
  CSmtpConnection connection(Short());
  const auto start = std::chrono::steady_clock::now();
  const bool connected = connection.Connect("127.0.0.1", server.port());
  const bool sent = connected && connection.SendMessage(Mail("s"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(sent);
  EXPECT_EQ(connection.LastError(), error);
  EXPECT_FALSE(connection.Connected());
  EXPECT_LT(took, 30s);
}

TEST(SmtpConnectionTest, StallingServerEndsEachStepWithinItsTimeout) {
  struct Case {
    const char* step;
    std::string_view error;
  };
  const Case cases[] = {
      {"greeting", smtp_error::kCouldNotConnect}, {"helo", smtp_error::kConnectionDenied},
      {"mail", smtp_error::kSendDenied},          {"rcpt", smtp_error::kRecipientDenied},
      {"data", smtp_error::kDataDenied},          {"end", smtp_error::kBodyFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SmtpTestServer server("smtp_scripted.py", {"--stall", c.step});
    ASSERT_TRUE(server.running());
    ExpectMessageGivenUp(server, c.error);
  }
}

// A server that answers with no end: continuation lines without a last one (fast, or slowly
// enough that no read waits long), or a 10 MB line. The conversation gives up within its
// reply time-out or once a reply passes its size limit, and holds no more than that.
// A server that answers every step within its time-out, but slowly: the conversation's deadline
// ends it, at whatever step it has reached, long before the steps' time-outs would add up.
TEST(SmtpConnectionTest, SlowServerIsGivenUpAtTheConversationsDeadline) {
  SmtpTestServer server("smtp_scripted.py", {"--slow", "2"});
  ASSERT_TRUE(server.running());
  SmtpTimeouts timeouts = Generous();
  timeouts.conversation = 2500ms;
  CSmtpConnection connection(timeouts);
  const auto start = std::chrono::steady_clock::now();
  const bool sent = connection.Connect("127.0.0.1", server.port()) && connection.SendMessage(Mail("s"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(sent);
  EXPECT_FALSE(connection.Connected());
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 10s) << "six replies two seconds apart each: the deadline did not cut the conversation";
  EXPECT_EQ(CountOf(server.Events(), "MESSAGE"), 0u);
}

TEST(SmtpConnectionTest, EndlessOrHugeRepliesEndTheConversationWithinItsLimits) {
  struct Case {
    const char* hostile;
    std::string_view error;
  };
  const Case cases[] = {
      {"greeting:endless", smtp_error::kCouldNotConnect}, {"greeting:longline", smtp_error::kCouldNotConnect},
      {"mail:endless", smtp_error::kSendDenied},          {"mail:dribble", smtp_error::kSendDenied},
      {"end:longline", smtp_error::kBodyFailed},          {"end:dribble", smtp_error::kBodyFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostile);
    SmtpTestServer server("smtp_scripted.py", {"--hostile", c.hostile});
    ASSERT_TRUE(server.running());
    ExpectMessageGivenUp(server, c.error);
    // On a busy machine the client may give up before the server has even begun its reply.
    EXPECT_EQ(CountOf(server.EventsWith("HOSTILE"), "HOSTILE"), 1u);
  }
}

TEST(SmtpConnectionTest, ServerClosingInTheMiddleOfTheDataFailsTheMessage) {
  SmtpTestServer server("smtp_scripted.py", {"--close-in-data"});
  ASSERT_TRUE(server.running());
  CSmtpConnection connection(Generous());
  ASSERT_TRUE(connection.Connect("127.0.0.1", server.port()));
  EXPECT_FALSE(connection.SendMessage(Mail("s", std::string(200000, 'x'))));
  EXPECT_EQ(connection.LastError(), smtp_error::kBodyFailed);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(CountOf(server.Events(2), "CLOSED IN DATA"), 1u);
}

// --- The e-mail thread ----------------------------------------------------------------------------

class LogLines {
 public:
  void Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> WaitFor(std::size_t count) {
    for (int i = 0; i < 3000 && Lines().size() < count; ++i) std::this_thread::sleep_for(10ms);
    return Lines();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

SmtpManagerConfig ConfigFor(LogLines& log, std::string server, int port) {
  SmtpManagerConfig config;
  config.log = [&log](std::string_view line) { log.Add(line); };
  config.server = [server, port] { return SmtpServerSetting{server, port}; };
  config.timeouts = Generous();
  config.stopGrace = 300ms;
  return config;
}

TEST(SmtpThreadTest, QueuedMessagesGoOutInOrderOverOneConnection) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  LogLines log;
  CSmtpThread thread(ConfigFor(log, "127.0.0.1", server.port()));
  // Queued before the thread runs, so they form one batch.
  for (const char* subject : {"first", "second", "third"}) thread.Queue(std::make_unique<CMailMessage>(Mail(subject)));
  thread.Start();
  for (int i = 0; i < 3000 && server.MailCount() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.MailCount(), 3);
  EXPECT_TRUE(Contains(server.Mail(1), "Subject: first"));
  EXPECT_TRUE(Contains(server.Mail(2), "Subject: second"));
  EXPECT_TRUE(Contains(server.Mail(3), "Subject: third"));
  const std::vector<std::string> events = server.Events(11);
  EXPECT_EQ(CountOf(events, "HELO"), 1u);
  EXPECT_EQ(CountOf(events, "QUIT"), 1u);
  thread.Terminate();
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SmtpThreadTest, EveryFailedMessageIsLoggedWithTheReason) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  const int closedPort = ClosedPort();
  const std::string prefix = "Error while sending email: ";
  struct Case {
    const char* what;
    std::string server;
    int port;
    std::vector<CMailMessage> messages;  // one batch
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no server set", "", server.port(), {Mail("s"), Mail("s")},
       {prefix + "Invalid Host", prefix + "Invalid Host"}},
      {"no recipients, server reachable", "127.0.0.1", server.port(), {Mail("s", "b", ""), Mail("s", "b", "")},
       {prefix + "Invalid recipient", prefix + "Invalid recipient"}},
      // Each message gets its own reason: one refused here does not name the others' failure.
      {"a message refused here, then no server", "127.0.0.1", closedPort,
       {Mail("s"), Mail("bad\r\nsubject"), Mail("s"), Mail("s")},
       {prefix + "Couldn't connect to host", prefix + "Invalid subject", prefix + "Couldn't connect to host",
        prefix + "Couldn't connect to host"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    CSmtpThread thread(ConfigFor(log, c.server, c.port));
    // Queued before the thread runs, so they form one batch.
    for (const CMailMessage& message : c.messages) thread.Queue(std::make_unique<CMailMessage>(message));
    thread.Start();
    EXPECT_EQ(log.WaitFor(c.expected.size()), c.expected);
    thread.Terminate();
  }
}

// The queue under load: while the server keeps the thread waiting, 20 wait (the batch's first one
// among them) and the rest are dropped, with one line when dropping starts and the count once the
// thread ends. Stopping cuts the stalled conversation after the grace time and counts what was
// never sent.
TEST(SmtpThreadTest, QueueLimitDropsTheNewestWithALogAndStopNeverHangs) {
  SmtpTestServer server("smtp_scripted.py", {"--stall", "greeting"});
  ASSERT_TRUE(server.running());
  LogLines log;
  SmtpManagerConfig config = ConfigFor(log, "127.0.0.1", server.port());
  config.timeouts.reply = std::chrono::milliseconds(60000);  // the stall outlasts the test
  CSmtpThread thread(std::move(config));
  thread.Start();
  thread.Queue(std::make_unique<CMailMessage>(Mail("taken into the batch")));
  for (int i = 0; i < 500 && thread.Batches() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(thread.Batches(), 1);

  // Many callers at once, as a plug-in reporting every packet would.
  std::vector<std::thread> callers;
  for (int t = 0; t < 5; ++t) {
    callers.emplace_back([&thread] {
      for (int i = 0; i < 5; ++i) thread.Queue(std::make_unique<CMailMessage>(Mail("load")));
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(thread.Waiting(), kSmtpQueueLimit);
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Contains(lines[0], "E-mail queue full"));

  const auto start = std::chrono::steady_clock::now();
  thread.Terminate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // the grace time, not the 60-s reply time-out
  lines = log.Lines();
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "6 e-mail message(s) dropped because the queue was full") !=
              lines.end());
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "20 queued e-mail message(s) not sent: the program ended") !=
              lines.end());
}

TEST(SmtpThreadTest, RoomAgainAfterDropsReportsTheCount) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  LogLines log;
  CSmtpThread thread(ConfigFor(log, "127.0.0.1", server.port()));
  for (int i = 0; i < 22; ++i) thread.Queue(std::make_unique<CMailMessage>(Mail("m" + std::to_string(i))));
  thread.Start();
  for (int i = 0; i < 3000 && server.MailCount() < 20; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.MailCount(), 20);
  thread.Queue(std::make_unique<CMailMessage>(Mail("after")));
  for (int i = 0; i < 3000 && server.MailCount() < 21; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.MailCount(), 21);
  thread.Terminate();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Contains(lines[0], "E-mail queue full"));
  EXPECT_EQ(lines[1], "2 e-mail message(s) dropped because the queue was full");
}

TEST(SmtpManagerTest, StartedManagerIsTheMailQueueUntilStopped) {
  SmtpTestServer server("smtp_sink.py");
  ASSERT_TRUE(server.running());
  LogLines log;
  QueueMailMessage(std::make_unique<CMailMessage>(Mail("before start")));  // discarded
  StartSmtpManager(ConfigFor(log, "127.0.0.1", server.port()));
  StartSmtpManager(ConfigFor(log, "127.0.0.1", 1));  // a second start changes nothing
  EXPECT_TRUE(SmtpManagerRunning());
  QueueMailMessage(std::make_unique<CMailMessage>(Mail("while running")));
  QueueMailMessage(nullptr);
  for (int i = 0; i < 3000 && server.MailCount() < 1; ++i) std::this_thread::sleep_for(10ms);
  StopSmtpManager();
  StopSmtpManager();
  EXPECT_FALSE(SmtpManagerRunning());
  QueueMailMessage(std::make_unique<CMailMessage>(Mail("after stop")));  // discarded
  ASSERT_EQ(server.MailCount(), 1);
  EXPECT_TRUE(Contains(server.Mail(1), "Subject: while running"));
}

}  // namespace
}  // namespace zx
