// One running copy per user: a later start hands its files to the first and ends once the first
// took them; a socket whose other end belongs to another user is not talked to; a start while the
// first copy is ending waits for it to be gone and runs afresh; one deciding whether it ends is
// waited for; one that does not answer is given up, and the request withdrawn.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/un.h>

#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/ui/SingleInstance.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"

namespace zw::test {
namespace {

// Runs the event loop until `done` or about five seconds passed.
template <typename Pred>
bool SpinUntil(Pred done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

void Spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Claims with `copy` on a thread of its own while this thread's event loop serves the running
// copy; answers the role. The copy must not become the listening one (its server would belong to
// the thread).
SingleInstance::Role ClaimAside(SingleInstance& copy, const QStringList& files) {
  SingleInstance::Role role = SingleInstance::Role::First;
  bool done = false;
  std::thread claim([&] {
    role = copy.Claim(files);
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  claim.join();
  return role;
}

// Closes this process's descriptors of `file` (after a fork: those the parent held).
void CloseDescriptorsOf(const QString& file) {
  const std::filesystem::path target = file.toStdString();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == target) ::close(std::stoi(entry.path().filename().string()));
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { QtTestApp(); }
  QString Path() const { return QString::fromStdString((folder_.path() / "zx.instance").string()); }
  TestFolder folder_;
};

TEST_F(SingleInstanceTest, SecondStartPassesItsFilesToTheFirst) {
  SingleInstance first(Path());
  std::vector<QStringList> received;
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
  EXPECT_TRUE(first.Listening());

  const QStringList files{"/home/u/one.pkt", "/home/u/with\nnewline and blank.pkt"};
  {
    SingleInstance second(Path());
    EXPECT_EQ(ClaimAside(second, files), SingleInstance::Role::Passed);
    EXPECT_FALSE(second.Listening());
  }
  // Taken before the second start ended.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], files);

  // A start without files only asks to come forward.
  SingleInstance third(Path());
  EXPECT_EQ(ClaimAside(third, {}), SingleInstance::Role::Passed);
  ASSERT_TRUE(SpinUntil([&] { return received.size() == 2; }));
  EXPECT_TRUE(received[1].isEmpty());
}

// A request is read whole: sent in pieces with pauses between them, or long, it arrives as sent;
// cut short, it is dropped.
TEST_F(SingleInstanceTest, ARequestInPiecesOrLongArrivesWhole) {
  SingleInstance first(Path());
  std::vector<QStringList> received;
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);

  const QStringList shortList{"open 5\n"};
  const QStringList longList{QString(300, QChar('a')), "/home/u/" + QString(100, QChar('b')) + ".pkt"};
  const QByteArray whole = SingleInstance::Request(shortList);
  struct Case {
    const char* name;
    QStringList sent;
    std::vector<QByteArray> pieces;  // written one after another, the loop turning between them
    bool arrives;
  };
  const Case cases[] = {
      {"two writes", shortList, {whole.left(5), whole.mid(5)}, true},
      {"a byte at a time", shortList, {}, true},
      {"long", longList, {SingleInstance::Request(longList)}, true},
      {"cut short", shortList, {whole.left(whole.size() - 2)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    std::vector<QByteArray> pieces = c.pieces;
    if (pieces.empty()) {
      for (const char byte : whole) pieces.emplace_back(1, byte);
    }
    QLocalSocket client;
    client.connectToServer(Path());
    ASSERT_TRUE(client.waitForConnected(1000));
    for (const QByteArray& piece : pieces) {
      client.write(piece);
      client.flush();
      Spin(20);
    }
    // A start waits for the answer (one that gave up asked for nothing).
    if (c.arrives) {
      EXPECT_TRUE(SpinUntil([&] { return client.bytesAvailable() > 0; }));
    }
    client.disconnectFromServer();
    if (c.arrives) {
      ASSERT_TRUE(SpinUntil([&] { return !received.empty(); }));
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0], c.sent);
    } else {
      Spin(300);
      EXPECT_TRUE(received.empty());
    }
  }
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedCopyIsTakenOver) {
  {
    SingleInstance ended(Path());
    ASSERT_EQ(ended.Claim({}), SingleInstance::Role::First);
  }
  // A crashed copy leaves its socket file behind: nobody answers there.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = Path().toLocal8Bit();
  std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(Path()));

  SingleInstance next(Path());
  EXPECT_EQ(next.Claim({}), SingleInstance::Role::First);
  EXPECT_TRUE(next.Listening());
}

TEST_F(SingleInstanceTest, OtherUsersAreNotTalkedTo) {
  const uid_t other = ::geteuid() + 1;
  struct Case {
    const char* name;
    uid_t serverExpects, clientExpects;
    SingleInstance::Role clientRole;
  };
  const Case cases[] = {
      // The running copy takes requests only from its own user: the start it turns away runs
      // alone.
      {"server refuses", other, ::geteuid(), SingleInstance::Role::First},
      // A starting copy hands nothing to a socket another user serves, and runs alone.
      {"client refuses", ::geteuid(), other, SingleInstance::Role::First},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstance server(Path(), c.serverExpects);
    bool activated = false;
    server.SetActivateHandler([&](const QStringList&) { activated = true; });
    ASSERT_EQ(server.Claim({}), SingleInstance::Role::First);
    SingleInstance client(Path(), c.clientExpects);
    EXPECT_EQ(ClaimAside(client, {"/home/u/x.pkt"}), c.clientRole);
    EXPECT_FALSE(client.Listening());
    Spin(300);
    EXPECT_FALSE(activated);
  }
}

// Copies started at the same moment: in every round exactly one runs and listens, and each of
// the others hands its file to that one (none removes the socket of another and listens too).
TEST_F(SingleInstanceTest, CopiesStartingTogetherFindOneFirst) {
  constexpr int kCopies = 6;
  constexpr int kRounds = 25;
  constexpr int kPassed = 100;  // a copy's exit code; First exits with the count it received
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const QString path = QString::fromStdString((folder_.path() / ("race" + std::to_string(round))).string());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> copies;
    for (int i = 0; i < kCopies; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }  // all copies go when the gate closes
        SingleInstance copy(path);
        int received = 0;
        copy.SetActivateHandler([&](const QStringList& files) { received += static_cast<int>(files.size()); });
        if (copy.Claim({"/home/u/copy" + QString::number(i) + ".pkt"}) == SingleInstance::Role::Passed) {
          ::_exit(kPassed);
        }
        QElapsedTimer timer;
        timer.start();
        while (received < kCopies - 1 && timer.elapsed() < 3000) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ::_exit(copy.Listening() ? received : kPassed + 1);
      }
      copies.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int first = 0, passed = 0, filesAtFirst = -1;
    for (const pid_t pid : copies) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      if (code == kPassed) {
        ++passed;
      } else {
        ++first;
        filesAtFirst = code;
      }
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(passed, kCopies - 1);
    EXPECT_EQ(filesAtFirst, kCopies - 1);
  }
}

// A later start (a process of its own) while the first copy is ending: turned away by the first
// copy's handler, or coming after the first left, it waits until the first is gone and then runs
// afresh, never handing its files to the copy that is ending. The first copy's lock ends with it
// (destroyed, or its process killed), and a start waits for a copy that hangs in its ending only
// so long.
TEST_F(SingleInstanceTest, AStartWhileTheFirstIsEndingWaitsForItAndRunsAfresh) {
  constexpr int kPassed = 10;
  constexpr int kFirst = 20;
  enum class Ending { HandlerLeaves, LeftBefore, Hangs, Killed };
  struct Case {
    const char* name;
    Ending ending;
    int waitMs;        // the later start's longest wait for the lock
    bool runsFirst;    // the later start runs before the first copy is gone
  };
  const Case cases[] = {
      {"the handler finds its program ending", Ending::HandlerLeaves, 30000, false},
      {"the first copy left before", Ending::LeftBefore, 30000, false},
      {"the first copy's process is killed", Ending::Killed, 30000, false},
      {"the first copy hangs in its ending", Ending::Hangs, 1500, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = QString::fromStdString((folder_.path() / ("ending" + std::to_string(round++))).string());
    std::unique_ptr<SingleInstance> first;
    pid_t firstProcess = -1;
    int asked = 0;
    if (c.ending == Ending::Killed) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      firstProcess = ::fork();
      ASSERT_GE(firstProcess, 0);
      if (firstProcess == 0) {
        SingleInstance copy(path);
        if (copy.Claim({}) != SingleInstance::Role::First) ::_exit(1);
        copy.Leave();
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
      }
      ::close(ready[1]);
      char byte;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
    } else {
      first = std::make_unique<SingleInstance>(path);
      first->SetActivateHandler([&](const QStringList&) {
        ++asked;
        first->Leave();
      });
      ASSERT_EQ(first->Claim({}), SingleInstance::Role::First);
      if (c.ending != Ending::HandlerLeaves) {
        first->Leave();
        EXPECT_FALSE(first->Listening());
      }
    }

    const pid_t later = ::fork();
    ASSERT_GE(later, 0);
    if (later == 0) {
      // A start is a program of its own: it holds no descriptor of the first copy's lock, as
      // this fork would.
      CloseDescriptorsOf(path + ".lock");
      SingleInstance copy(path, ::geteuid(), c.waitMs);
      const SingleInstance::Role role = copy.Claim({"/home/u/later.pkt"});
      ::_exit(role == SingleInstance::Role::Passed ? kPassed : copy.Listening() ? kFirst : kFirst + 1);
    }
    if (c.ending == Ending::HandlerLeaves) {
      ASSERT_TRUE(SpinUntil([&] { return asked == 1; }));
    }
    // The first copy takes a while to end; the later start waits meanwhile (unless its wait is
    // shorter: then it runs once the wait is over, the first copy still there).
    int status = 0;
    pid_t ended = 0;
    QElapsedTimer waited;
    waited.start();
    while (ended == 0 && waited.elapsed() < (c.runsFirst ? 30000 : 800)) {
      Spin(20);
      ended = ::waitpid(later, &status, WNOHANG);
    }
    EXPECT_EQ(ended == later, c.runsFirst);
    if (c.runsFirst) {
      EXPECT_GE(waited.elapsed(), c.waitMs - 100);
    }
    if (c.ending == Ending::Killed) {
      ::kill(firstProcess, SIGKILL);
      ::waitpid(firstProcess, nullptr, 0);
    }
    first.reset();
    if (ended != later) {
      ASSERT_EQ(::waitpid(later, &status, 0), later);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFirst);  // ran afresh, and listens for the starts after it
    EXPECT_LE(asked, 1);
  }
}

// A copy deciding whether it ends holds a request: the start waits past the answer limit for as
// long as the copy says so, and the request is handed over once the copy goes on.
TEST_F(SingleInstanceTest, AHeldRequestWaitsForTheDecisionPastTheAnswerLimit) {
  SingleInstance first(Path());
  bool deciding = true;
  std::vector<QStringList> received;
  first.SetHoldWhile([&] { return deciding; });
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);

  SingleInstance second(Path());
  SingleInstance::Role role = SingleInstance::Role::First;
  std::atomic<bool> done{false};
  std::thread claim([&] {
    role = second.Claim({"/home/u/held.pkt"});
    done = true;
  });
  QElapsedTimer held;
  held.start();
  while (!done && held.elapsed() < SingleInstance::kAnswerMs + 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const bool waited = !done;
  EXPECT_TRUE(received.empty());
  deciding = false;  // the program goes on
  QElapsedTimer after;
  after.start();
  while (!done && after.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  claim.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(role, SingleInstance::Role::Passed);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], QStringList{"/home/u/held.pkt"});
}

// A copy that does not answer (its thread does not run: stopped, hung): the start gives up after
// the answer limit and says so (Unanswered), and the copy, running again, does not carry out the
// request behind its back.
TEST_F(SingleInstanceTest, AStartAnswersUnansweredAndWithdrawsItsRequestWhenNobodyAnswers) {
  SingleInstance first(Path());
  std::vector<QStringList> received;
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
  SingleInstance second(Path());
  SingleInstance::Role role = SingleInstance::Role::First;
  QElapsedTimer waited;
  waited.start();
  // This thread, the first copy's, does not run its loop meanwhile.
  std::thread([&] { role = second.Claim({"/home/u/late.pkt"}); }).join();
  EXPECT_EQ(role, SingleInstance::Role::Unanswered);
  EXPECT_GE(waited.elapsed(), SingleInstance::kAnswerMs - 100);
  EXPECT_FALSE(second.Listening());
  Spin(500);  // the first copy runs again and reads the request
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(first.Listening());
}

// A box the running copy shows its user: a nested event loop, as QMessageBox::exec runs, until
// `closed` answers true (or `limitMs` passed).
void ShowBoxUntil(const std::function<bool()>& closed, qint64 limitMs = 60000) {
  QEventLoop box;
  QTimer look;
  QElapsedTimer up;
  up.start();
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (closed() || up.elapsed() > limitMs) box.quit();
  });
  look.start(10);
  box.exec();
}

// A start in a process of its own that sends `request` and then waits to be killed.
pid_t StartThatWaits(const QString& path, const QByteArray& request) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = path.toLocal8Bit();
  std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    if (::write(fd, request.constData(), static_cast<std::size_t>(request.size())) != request.size()) ::_exit(3);
    for (;;) ::pause();
  }
  return pid;
}

// The bytes the running copy sent on `client`, read until it hung up (or a minute passed).
QByteArray AnswerOf(QLocalSocket& client) {
  QByteArray got;
  QElapsedTimer timer;
  timer.start();
  while (client.state() == QLocalSocket::ConnectedState && timer.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    got += client.readAll();
  }
  return got + client.readAll();
}

// The running copy's handler shows its user a box (the file cannot be loaded now) and nobody
// closes it for a while. Whatever the start does meanwhile, the running copy goes on once the box
// is closed, and takes the next start's files: a start that waits is told to wait on while the box
// is up (the running copy answers), and hears "taken" after it; one that withdraws (as a start
// that gave up does), hangs up or is killed leaves nothing behind that the box's return touches.
// A second request that comes while the box is up is held (told to wait) and handed over after
// it, not into the box's loop. The running copy used to delete the withdrawn start's connection
// inside the box's loop and crash when the box was closed.
TEST_F(SingleInstanceTest, WhateverAStartDoesWhileTheHandlerShowsABoxTheRunningCopyGoesOn) {
  enum class Start { Waits, Withdraws, HangsUp, IsKilled };
  struct Case {
    const char* name;
    Start start;
  };
  const Case cases[] = {{"waits", Start::Waits},
                        {"withdraws", Start::Withdraws},
                        {"hangs up", Start::HangsUp},
                        {"is killed", Start::IsKilled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const QString path = QString::fromStdString((folder.path() / "zx.instance").string());
    SingleInstance first(path);
    std::vector<QStringList> received;
    std::function<void()> box;
    first.SetActivateHandler([&](const QStringList& files) {
      received.push_back(files);
      if (box) std::exchange(box, nullptr)();
    });
    ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);

    const QByteArray request = SingleInstance::Request({"/home/u/missing.pkt"});
    QLocalSocket client;
    QLocalSocket another;
    QByteArray toldWhileUp, anotherToldWhileUp;
    std::size_t handledWhileUp = 0;
    pid_t killed = -1;
    box = [&] {
      switch (c.start) {
        case Start::Waits:
          // Another start comes while the box is up.
          another.connectToServer(path);
          ASSERT_TRUE(another.waitForConnected(1000));
          another.write(SingleInstance::Request({"/home/u/second.pkt"}));
          another.flush();
          ShowBoxUntil([&] {
            toldWhileUp += client.readAll();
            anotherToldWhileUp += another.readAll();
            return toldWhileUp.size() >= 2 && !anotherToldWhileUp.isEmpty();
          }, 2 * SingleInstance::kAnswerMs);
          handledWhileUp = received.size();
          return;
        case Start::Withdraws:
          client.abort();
          break;
        case Start::HangsUp:
          client.disconnectFromServer();
          break;
        case Start::IsKilled:
          ::kill(killed, SIGKILL);
          ::waitpid(killed, nullptr, 0);
          break;
      }
      // The box stays up while the running copy would tell the start to wait, twice over.
      QElapsedTimer up;
      up.start();
      ShowBoxUntil([&] { return up.elapsed() > 3 * SingleInstance::kWaitingEveryMs; });
    };
    if (c.start == Start::IsKilled) {
      killed = StartThatWaits(path, request);
      ASSERT_GT(killed, 0);
    } else {
      client.connectToServer(path);
      ASSERT_TRUE(client.waitForConnected(1000));
      client.write(request);
      client.flush();
    }
    ASSERT_TRUE(SpinUntil([&] { return !received.empty() && !box; }));
    Spin(2 * SingleInstance::kWaitingEveryMs);
    if (c.start == Start::Waits) {
      EXPECT_EQ(toldWhileUp, QByteArray(toldWhileUp.size(), SingleInstance::kWaiting));
      EXPECT_EQ(anotherToldWhileUp, QByteArray(anotherToldWhileUp.size(), SingleInstance::kWaiting));
      EXPECT_EQ(handledWhileUp, 1u) << "the second request went into the box's loop";
      EXPECT_EQ(AnswerOf(client).right(1), QByteArray(1, SingleInstance::kTaken));
      EXPECT_EQ(AnswerOf(another).right(1), QByteArray(1, SingleInstance::kTaken));
      ASSERT_EQ(received.size(), 2u);
      EXPECT_EQ(received[1], QStringList{"/home/u/second.pkt"});
    }
    // The running copy still runs, listens and takes a later start's files.
    EXPECT_TRUE(first.Listening());
    SingleInstance later(path);
    EXPECT_EQ(ClaimAside(later, {"/home/u/later.pkt"}), SingleInstance::Role::Passed);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), QStringList{"/home/u/later.pkt"});
  }
}

// Bytes that are no request, sent by a process of this user: the running copy drops them and goes
// on. A list that claims more paths than the bytes could hold used to make it reserve room for
// them (up to four thousand million) and end.
TEST_F(SingleInstanceTest, BytesThatAreNoRequestLeaveTheRunningCopyRunning) {
  SingleInstance first(Path());
  std::vector<QStringList> received;
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
  const auto header = [](quint32 count) {
    QByteArray bytes = SingleInstance::Request({}).left(4);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((count >> shift) & 0xFF));
    return bytes;
  };
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"a list of 4,294,967,295 paths", header(0xFFFFFFFFu)},
      {"a list of 2,147,483,647 paths", header(0x7FFFFFFFu)},
      {"a list of 100,000,000 paths", header(100000000u) + QByteArray(64, '\0')},
      {"a path longer than what came", header(1) + QByteArray("\x7F\xFF\xFF\xF0", 4) + QByteArray(32, 'a')},
      {"no request at all", QByteArray("GET / HTTP/1.0\r\n\r\n")},
      {"more than a request may be", QByteArray(1200 * 1024, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool hangUp : {false, true}) {
      QLocalSocket client;
      client.connectToServer(Path());
      ASSERT_TRUE(client.waitForConnected(1000));
      client.write(c.bytes);
      client.flush();
      Spin(200);
      if (hangUp) client.disconnectFromServer();
      Spin(200);
      EXPECT_TRUE(received.empty());
      SingleInstance later(Path());
      EXPECT_EQ(ClaimAside(later, {"/home/u/later.pkt"}), SingleInstance::Role::Passed);
      ASSERT_EQ(received.size(), 1u);
      received.clear();
    }
  }
}

// Connections of this user that never bring a whole request (nothing at all, bytes that are no
// request, a request cut short, a list that claims more than came): the running copy hangs up on
// each once a start would have given up on its answer, not before, and goes on taking requests.
// They used to stay open for as long as the copy ran.
TEST_F(SingleInstanceTest, AConnectionWithoutAWholeRequestIsHungUpOnAtTheAnswerLimit) {
  SingleInstance first(Path());
  std::vector<QStringList> received;
  first.SetActivateHandler([&](const QStringList& files) { received.push_back(files); });
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::First);
  const QByteArray request = SingleInstance::Request({"/home/u/one.pkt"});
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"no request at all", QByteArray("GET / HTTP/1.0\r\n\r\n")},
      {"a request cut short", request.left(request.size() - 3)},
      {"a list that claims more paths than came", request.left(4) + QByteArray("\0\0\0\x09", 4)},
  };
  struct Open {
    const char* name;
    int fd;
    qint64 closedAtMs = -1;
  };
  std::vector<Open> open;
  QElapsedTimer since;
  since.start();
  for (const Case& c : cases) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Path());
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.name;
    if (!c.bytes.isEmpty()) {
      ASSERT_EQ(::send(fd, c.bytes.constData(), size_t(c.bytes.size()), 0), c.bytes.size());
    }
    open.push_back({c.name, fd});
  }
  // Each is looked at until its end of the connection reads as closed, a good while past the limit.
  const auto allClosed = [&] {
    bool all = true;
    for (Open& o : open) {
      char byte = 0;
      if (o.closedAtMs < 0 && ::recv(o.fd, &byte, 1, MSG_DONTWAIT) == 0) o.closedAtMs = since.elapsed();
      all = all && o.closedAtMs >= 0;
    }
    return all;
  };
  while (!allClosed() && since.elapsed() < SingleInstance::kAnswerMs + 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  for (const Open& o : open) {
    SCOPED_TRACE(o.name);
    EXPECT_GE(o.closedAtMs, 0) << "still open after " << since.elapsed() << " ms";
    // Not before a start would give up: the limit counts from when the copy took the connection,
    // which is after the connect here.
    if (o.closedAtMs >= 0) {
      EXPECT_GE(o.closedAtMs, SingleInstance::kAnswerMs);
    }
    ::close(o.fd);
  }
  EXPECT_TRUE(received.empty());
  SingleInstance later(Path());
  EXPECT_EQ(ClaimAside(later, {"/home/u/later.pkt"}), SingleInstance::Role::Passed);
  ASSERT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, PeerUserOfAConnectedSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(SingleInstance::PeerUid(fds[0]), ::geteuid());
  EXPECT_TRUE(SingleInstance::PeerIsUser(fds[1], ::geteuid()));
  EXPECT_FALSE(SingleInstance::PeerIsUser(fds[1], ::geteuid() + 1));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(SingleInstance::PeerUid(-1).has_value());
  EXPECT_FALSE(SingleInstance::PeerIsUser(-1, ::geteuid()));
}

}  // namespace
}  // namespace zw::test
