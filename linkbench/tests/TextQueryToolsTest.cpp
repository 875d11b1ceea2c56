// Finger and Who Is against a small finger/whois peer that the test runs on loopback: the query
// bytes it receives, answers in one piece, in several pieces and held open, a peer that never
// closes (cancel and the read bounds), refused connections, and the reply cleaning.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "linkbench/TextQueryTests.h"
#include "linkbench/ToolViews.h"
#include "linkbench/tests/NetnsFixture.h"
#include "linkbench/tests/OfflineNames.h"
#include "linkbench/tests/QueryPeer.h"
#include "platform/testing/TestFolder.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;
using test::OfflineNames;
using test::QueryPeer;

void SendText(int fd, std::string_view text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Holds the connection open until the client goes.
void HoldOpen(int fd) {
  char byte;
  while (recv(fd, &byte, 1, 0) > 0) {
  }
}

TEST(ReplyText, CleaningTable) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  };
  const Case cases[] = {
      {{"a\tb\n"}, "a b\r\n"},
      {{"line one\r\nline two\r\n"}, "line one \r\nline two \r\n"},
      {{"a\rb"}, "a\r\nb\r\n"},                    // a lone CR ends a line
      {{"end\r", "\nnext\n"}, "end\r\n\r\nnext\r\n"},  // CR LF split between reads: an extra line
      {{""}, ""},
      {{"no line end"}, "no line end\r\n"},
      {{std::string("nul\0kept\n", 9)}, "nulkept\r\n"},
      {{"a\n\nb"}, "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    std::string result;
    for (const auto& piece : c.pieces) AppendReplyText(piece, result);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(Finger, QueriesAndWholeAnswersInPieces) {
  struct Case {
    std::string emailId;
    bool longResponse;
    std::string query;
  };
  const Case cases[] = {
      {"alice@127.0.0.1", true, "/W alice\r\n"},
      {"bob@127.0.0.1", false, "bob\r\n"},
      {"@127.0.0.1", false, "\r\n"},
      {"carol@relay@127.0.0.1", false, "carol@relay\r\n"},  // forwarding asks the last host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emailId);
    QueryPeer peer([](int fd) {
      SendText(fd, "Login: alice\tName: Alice\r\n");
      std::this_thread::sleep_for(50ms);  // a second piece: must not be lost
      SendText(fd, "Plan:\r\nNone.\r\n");
    });
    CFingerTest finger;
    finger.SetNameService(OfflineNames());
    finger.port = peer.port();
    finger.emailId = c.emailId;
    finger.longResponse = c.longResponse ? 1 : 0;
    TextField status;
    TextField result;
    finger.SetReportFlag(true);
    ASSERT_EQ(finger.Run(nullptr, &status, &result), kRunCompleted) << status.Text();
    EXPECT_EQ(result.Text(), "Login: alice Name: Alice \r\nPlan: \r\nNone. \r\n");
    EXPECT_EQ(peer.query(), c.query);
    std::ostringstream report;
    finger.WriteParameters(report);
    finger.WriteResults(report);
    EXPECT_EQ(report.str(), "Parameters \n*********** \nE-mail ID: " + c.emailId +
                                " \nResults \n******** \nLogin: alice Name: Alice \r\nPlan: \r\nNone. \r\n");
  }
}

TEST(Finger, RefusedInputs) {
  struct Case {
    std::string emailId;
    std::string status;
  };
  const std::string longUser(kFingerUserLimit + 50, 'u');
  const Case cases[] = {
      {"nobody", "Operation aborted: 'nobody' is an invalid email address - Ready"},
      {"x@nowhere.invalid", "Operation aborted: 'nowhere.invalid' is an invalid host - Ready"},
      {longUser + "@127.0.0.1", "Operation aborted: the user name is longer than 250 characters - Ready"},
      {"x@127.0.0.1", "Operation aborted: Could not connect to host - Ready"},  // nothing listens
  };
  for (const Case& c : cases) {
    CFingerTest finger;
    finger.SetNameService(OfflineNames());
    finger.port = 1;  // refused
    finger.emailId = c.emailId;
    finger.SetReportFlag(true);
    TextField status;
    EXPECT_EQ(finger.Run(nullptr, &status, nullptr), 1);
    EXPECT_EQ(status.Text(), c.status);
  }
}

TEST(Finger, HeldOpenAnswerEndsOnCancelAndAtTheIdleBound) {
  // Exactly 1024 bytes and the connection held open. The cancel comes, and the idle bound runs
  // out, only after the answer was sent and the client has had ample time to read it, so that a
  // busy machine cannot end the run before the answer came.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "idle bound");
    std::atomic<bool> sent{false};
    QueryPeer peer([&sent](int fd) {
      SendText(fd, std::string(1023, 'x') + "\n");
      sent = true;
      HoldOpen(fd);
    });
    CFingerTest finger;
    finger.SetNameService(OfflineNames());
    finger.port = peer.port();
    finger.emailId = "x@127.0.0.1";
    // The idle bound well above a busy machine's delays, and the whole bound far above both.
    finger.SetReplyLimits(kReplyByteLimit, cancel ? 120s : 2s, 120s);
    TextField result;
    std::thread canceller;
    if (cancel) {
      canceller = std::thread([&] {
        for (int waited = 0; waited < 6000 && !sent; ++waited) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(1s);
        finger.SetState(kTestCancelRequested);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const int outcome = finger.Run(nullptr, nullptr, &result);
    const auto took = std::chrono::steady_clock::now() - start;
    if (canceller.joinable()) canceller.join();
    EXPECT_LT(took, 60s);  // ended by the cancel or the idle bound, not the whole bound
    // A cancel keeps what had come; a time-out is an error that keeps it too.
    EXPECT_EQ(outcome, cancel ? kRunCancelled : 1);
    EXPECT_EQ(result.Text(), std::string(1023, 'x') + "\r\n");
  }
}

// Both tools against a silent server and against one that drips a byte every 50 ms: the idle
// bound and the bound on the whole answer end the run as an error (never as "completed"), and
// what had arrived is shown.
TEST(TextQueries, SilentAndDrippingServersEndAsTimeOutsKeepingWhatCame) {
  const auto drip = [](int fd) {
    for (int i = 0; i < 200; ++i) {
      if (send(fd, i % 10 == 9 ? "\n" : "d", 1, MSG_NOSIGNAL) <= 0) return;
      std::this_thread::sleep_for(50ms);
    }
  };
  const struct {
    const char* name;
    std::function<void(int)> peer;
    std::chrono::milliseconds idle, whole;
    bool somethingCame;
    std::string bound;
  } cases[] = {{"silent", HoldOpen, 300ms, 60s, false, "No answer from the server for 300 ms"},
               {"dripping", drip, 5s, 700ms, true, "The answer took longer than 700 ms"}};
  for (const auto& c : cases) {
    for (const bool finger : {true, false}) {
      QueryPeer peer(c.peer);
      CFingerTest fingerTest;
      CWhoisTest whoisTest;
      CTextQueryTest& test = finger ? static_cast<CTextQueryTest&>(fingerTest) : whoisTest;
      test.SetNameService(OfflineNames());
      test.port = peer.port();
      test.SetReplyLimits(kReplyByteLimit, c.idle, c.whole);
      test.SetReportFlag(true);
      fingerTest.emailId = "x@127.0.0.1";
      whoisTest.server = "127.0.0.1";
      whoisTest.query = "q";
      TextField status;
      TextField result;
      const auto start = std::chrono::steady_clock::now();
      const int outcome = finger ? fingerTest.Run(nullptr, &status, &result) : whoisTest.Run(nullptr, &status, &result);
      const auto took = std::chrono::steady_clock::now() - start;
      SCOPED_TRACE(std::string(c.name) + (finger ? " finger" : " whois"));
      EXPECT_EQ(outcome, 1);
      // The bound that ended it and seconds for a busy host: less than the other bound (60 s) or
      // the drip's end (10 s) would take.
      EXPECT_LT(took, std::min(c.idle, c.whole) + 4s);
      // The bound that ended the answer is named, not a connect time-out.
      EXPECT_EQ(status.Text(), finger ? "Operation aborted: " + c.bound + " - Ready"
                                      : "Operation aborted: Could receive results - Ready");
      const std::string shown = result.Text();
      EXPECT_EQ(shown.find("ddddddddd\r\n") != std::string::npos, c.somethingCame) << shown;
      if (!finger) {
        EXPECT_TRUE(shown.ends_with("TCP - Error: " + c.bound)) << shown;
      }
    }
  }
}

// The window's Timeout field (500 ms) is the connect's: a server that takes the connection and
// never answers is given the answer's own 15 seconds, and the message says that this bound ended
// the run. Finger and Who Is wait side by side.
TEST(TextQueries, ASilentServerIsToldByTheAnswersBoundNotTheConnectTimeout) {
  QueryPeer fingerPeer(HoldOpen);
  QueryPeer whoisPeer(HoldOpen);
  CFingerTest finger;
  CWhoisTest whois;
  for (CTextQueryTest* test : {static_cast<CTextQueryTest*>(&finger), static_cast<CTextQueryTest*>(&whois)}) {
    test->SetNameService(OfflineNames());
    test->SetReportFlag(true);
    test->timeout = 500;
  }
  finger.port = fingerPeer.port();
  finger.emailId = "x@127.0.0.1";
  whois.port = whoisPeer.port();
  whois.server = "127.0.0.1";
  whois.query = "q";
  TextField fingerStatus, fingerResult, whoisStatus, whoisResult;
  const auto start = std::chrono::steady_clock::now();
  std::thread whoisRun([&] { EXPECT_EQ(whois.Run(nullptr, &whoisStatus, &whoisResult), 1); });
  EXPECT_EQ(finger.Run(nullptr, &fingerStatus, &fingerResult), 1);
  whoisRun.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, kReplyIdleLimit);
  EXPECT_EQ(fingerStatus.Text(), "Operation aborted: No answer from the server for 15 seconds - Ready");
  EXPECT_EQ(whoisStatus.Text(), "Operation aborted: Could receive results - Ready");
  EXPECT_EQ(whoisResult.Text(), "TCP - Error: No answer from the server for 15 seconds");
}

TEST(WhoIs, AnswerUntilCloseQueryInTwoSendsAndReport) {
  std::string answer;
  for (int i = 0; i < 300; ++i) answer += "domain line " + std::to_string(i) + "\n";
  QueryPeer peer([&answer](int fd) {
    for (std::size_t at = 0; at < answer.size(); at += 700) {
      SendText(fd, answer.substr(at, 700));
      std::this_thread::sleep_for(2ms);
    }
  });
  CWhoisTest whois;
  whois.SetNameService(OfflineNames());
  whois.server = "127.0.0.1";
  whois.port = peer.port();
  whois.query = "example.test";
  whois.SetReportFlag(true);
  TextField status;
  TextField result;
  ASSERT_EQ(whois.Run(nullptr, &status, &result), kRunCompleted) << status.Text();
  EXPECT_EQ(peer.query(), "example.test\r\n");
  std::string expected;
  AppendReplyText(answer, expected);
  EXPECT_EQ(result.Text(), expected);
  std::ostringstream report;
  whois.WriteParameters(report);
  EXPECT_EQ(report.str(), "Parameters \n*********** \nServer: 127.0.0.1:" + std::to_string(peer.port()) +
                              " \nQuery: example.test \n");
}

TEST(WhoIs, RefusedNeverClosingAndOversizedPeers) {
  {
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = "127.0.0.1";
    whois.port = 1;
    whois.query = "q";
    whois.SetReportFlag(true);
    TextField status;
    TextField result;
    EXPECT_EQ(whois.Run(nullptr, &status, &result), 1);
    EXPECT_EQ(result.Text(), "TCP - Error: Connection refused");
    EXPECT_EQ(status.Text(), "Operation aborted: Could not connect - Ready");
  }
  {
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = "whois.invalid";
    whois.SetReportFlag(true);
    TextField status;
    EXPECT_EQ(whois.Run(nullptr, &status, nullptr), 1);
    EXPECT_EQ(status.Text(), "Operation aborted: 'whois.invalid' is an invalid host - Ready");
  }
  {
    // Never closes and never sends: Cancel ends the read.
    QueryPeer peer(HoldOpen);
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = "127.0.0.1";
    whois.port = peer.port();
    whois.query = "q";
    std::thread canceller([&] {
      std::this_thread::sleep_for(200ms);
      whois.SetState(kTestCancelRequested);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(whois.Run(nullptr, nullptr, nullptr), kRunCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kReplyIdleLimit / 2);  // not the read's own limit
    canceller.join();
  }
  {
    // Silent past the idle bound: a time-out error, not a hang.
    QueryPeer peer(HoldOpen);
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = "127.0.0.1";
    whois.port = peer.port();
    whois.query = "q";
    whois.SetReplyLimits(kReplyByteLimit, 200ms);
    TextField result;
    EXPECT_EQ(whois.Run(nullptr, nullptr, &result), 1);
    EXPECT_EQ(result.Text(), "TCP - Error: No answer from the server for 200 ms");
  }
  {
    // Endless data: cut at the byte bound.
    std::atomic<bool> stop{false};
    QueryPeer peer([&stop](int fd) {
      const std::string chunk(4096, 'z');
      while (!stop.load() && send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
      }
    });
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = "127.0.0.1";
    whois.port = peer.port();
    whois.query = "q";
    whois.SetReplyLimits(100000, 5s);
    TextField result;
    EXPECT_EQ(whois.Run(nullptr, nullptr, &result), kRunCompleted);
    stop = true;
    EXPECT_EQ(result.Text().size(), 100000u + 2);  // one line and its CR LF
  }
}

// Finger and Who Is against peers on port 79 and 43 of a second namespace, beside the finger and
// whois programs: a server that answers (the same text as the programs show, the same query
// bytes), one that accepts and never answers, a port that nftables drops, and a host that is
// down. Only the answer counts as completed.
TEST(TextQueries, NamespacePeersAgreeWithTheFingerAndWhoisPrograms) {
  test::Netns client("qc");
  test::Netns server("qs");
  if (!client.ok() || !server.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(test::Link(client, "192.0.2.1/24", server, "192.0.2.10/24", "q"));
  for (const char* extra : {"192.0.2.11/24", "192.0.2.12/24"})
    ASSERT_TRUE(server.Exec(std::string("ip addr add ") + extra + " dev " + test::VethB("q")));
  ASSERT_TRUE(server.Exec("nft add table inet zwl"));
  ASSERT_TRUE(server.Exec("nft 'add chain inet zwl in { type filter hook input priority 0; }'"));
  ASSERT_TRUE(server.Exec("nft add rule inet zwl in ip daddr 192.0.2.12 tcp dport '{ 43, 79 }' drop"));
  zw::test::TestFolder folder;
  const auto answerFile = folder / "answer.txt";
  const std::string answer = "Login: user\tName: A User\r\nDirectory: /home/user\r\nNo mail.\r\nNo Plan.\r\n";
  std::ofstream(answerFile, std::ios::binary) << answer;
  const auto start = [&](const std::string& address, int port, const std::string& mode, const std::string& log) {
    const auto ready = folder / (log + ".ready");
    test::Shell("ip netns exec " + server.name() + " /usr/bin/python3 " + std::string(ZW_TEST_DATA_DIR) +
                "/text_server.py " + address + " " + std::to_string(port) + " " + mode + " " + answerFile.string() +
                " " + (folder / log).string() + " > " + ready.string() + " 2>&1 &");
    for (int i = 0; i < 200; ++i) {
      if (test::ShellOutput("cat " + ready.string()).find("ready") != std::string::npos) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  };
  ASSERT_TRUE(start("192.0.2.10", 79, "answer", "finger.q"));
  ASSERT_TRUE(start("192.0.2.10", 43, "answer", "whois.q"));
  ASSERT_TRUE(start("192.0.2.11", 79, "silent", "silent79.q"));
  ASSERT_TRUE(start("192.0.2.11", 43, "silent", "silent43.q"));

  std::string expected;
  AppendReplyText(answer, expected);
  const struct {
    const char* host;
    int outcome;
    const char* fingerStatus;
  } cases[] = {
      {"192.0.2.10", kRunCompleted, "Getting answer..."},
      {"192.0.2.11", 1, "Operation aborted: No answer from the server for 800 ms - Ready"},
      {"192.0.2.12", 1, "Operation aborted: Could not connect to host - Ready"},
      {"192.0.2.13", 1, "Operation aborted: Could not connect to host - Ready"},  // nobody there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    CFingerTest finger;
    finger.SetNameService(OfflineNames());
    finger.emailId = std::string("user@") + c.host;
    finger.timeout = 500;
    finger.SetReplyLimits(kReplyByteLimit, 800ms, 3s);
    finger.SetReportFlag(true);
    CWhoisTest whois;
    whois.SetNameService(OfflineNames());
    whois.server = c.host;
    whois.query = "example.test";
    whois.timeout = 500;
    whois.SetReplyLimits(kReplyByteLimit, 800ms, 3s);
    TextField fingerStatus, fingerResult, whoisResult;
    int fingerOutcome = -5, whoisOutcome = -5;
    ASSERT_TRUE(client.Run([&] {
      fingerOutcome = finger.Run(nullptr, &fingerStatus, &fingerResult);
      whoisOutcome = whois.Run(nullptr, nullptr, &whoisResult);
    }));
    EXPECT_EQ(fingerOutcome, c.outcome);
    EXPECT_EQ(fingerStatus.Text(), c.fingerStatus);
    EXPECT_EQ(whoisOutcome, c.outcome);
    if (c.outcome == kRunCompleted) {
      EXPECT_EQ(fingerResult.Text(), expected);
      EXPECT_EQ(whoisResult.Text(), expected);
      // The programs show the same lines (finger puts the host first, whois may add blank lines).
      std::string fingerProgram = client.Output("timeout 5 finger user@192.0.2.10");
      std::string whoisProgram = client.Output("timeout 5 whois -h 192.0.2.10 example.test");
      for (const char* line : {"Login: user", "Directory: /home/user", "No mail.", "No Plan."}) {
        EXPECT_NE(fingerProgram.find(line), std::string::npos) << fingerProgram;
        EXPECT_NE(whoisProgram.find(line), std::string::npos) << whoisProgram;
      }
      // Both sent the queries the programs send.
      EXPECT_EQ(test::ShellOutput("cat " + (folder / "finger.q").string()), "user\r\nuser\r\n");
      EXPECT_EQ(test::ShellOutput("cat " + (folder / "whois.q").string()), "example.test\r\nexample.test\r\n");
    } else {
      EXPECT_TRUE(fingerResult.Text().empty()) << fingerResult.Text();
      EXPECT_NE(whoisResult.Text().find("TCP - Error: "), std::string::npos) << whoisResult.Text();
    }
  }
}

}  // namespace
}  // namespace zwl
