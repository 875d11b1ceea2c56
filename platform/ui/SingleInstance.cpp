#include "platform/ui/SingleInstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/AppPaths.h"

namespace zw {
namespace {

constexpr quint32 kMagic = 0x5A574931;            // "ZWI1"
constexpr qint64 kMaxMessage = 1 << 20;           // a list of paths; more is not a request
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;
// Requests a copy may turn away before the start runs on its own (each time the start waits
// for the lock first, which a copy that is ending holds until it is gone).
constexpr int kAttempts = 3;

}  // namespace

QByteArray SingleInstance::Request(const QStringList& files) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << files;
  return bytes;
}

namespace {

// A whole request, or nothing while it is incomplete or not a request. The list's count is
// checked against the bytes that came (each path takes at least 4) before anything is reserved
// for it: a start that sends a huge count asks for nothing.
std::optional<QStringList> ParseMessage(const QByteArray& bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint32 count = 0;
  in >> magic >> count;
  if (in.status() != QDataStream::Ok || magic != kMagic) return std::nullopt;
  if (count > quint32((bytes.size() - 8) / 4)) return std::nullopt;
  QStringList files;
  files.reserve(qsizetype(count));
  for (quint32 i = 0; i < count; ++i) {
    QString file;
    in >> file;
    if (in.status() != QDataStream::Ok) return std::nullopt;
    files.append(file);
  }
  return files;
}

// An exclusive flock on "<socket>.lock", held while a starting copy looks for a running one and,
// finding none, replaces the socket file and listens: two copies starting at the same moment then
// take turns, and the second finds the first listening instead of removing its socket. A copy
// that is ending holds it from Leave until it is gone. The lock file stays (removing it would let
// a third copy lock a new file while the second holds the old). Without a lock file (an
// unwritable folder), or after `waitMs` without the lock (its holder hangs), the copies go on
// unguarded.
class StartLock {
 public:
  StartLock(const QString& socketPath, int waitMs) {
    const QByteArray file = (socketPath + ".lock").toLocal8Bit();
    fd_ = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~StartLock() { Release(); }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  void Release() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
    fd_ = -1;
  }
  // The descriptor, now the caller's to close.
  int Take() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// What became of a request sent to a running copy.
enum class Answer { Taken, TurnedAway, Silent };

// Waits for the running copy's answer; each kWaiting it sends (it holds the request while it
// decides whether it ends) starts the wait again.
Answer AwaitAnswer(QLocalSocket& socket) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < SingleInstance::kAnswerMs) {
    char byte = 0;
    while (socket.bytesAvailable() > 0) {
      if (!socket.getChar(&byte)) return Answer::TurnedAway;
      if (byte != SingleInstance::kWaiting) return byte == SingleInstance::kTaken ? Answer::Taken : Answer::TurnedAway;
      clock.restart();
    }
    if (socket.state() != QLocalSocket::ConnectedState) return Answer::TurnedAway;
    socket.waitForReadyRead(int(std::max<qint64>(1, SingleInstance::kAnswerMs - clock.elapsed())));
  }
  return Answer::Silent;
}

// Whether the start at the other end of `socket` has closed its end (it gave up waiting, or
// ended): what it sent may still be buffered, but nobody waits for the answer.
bool StartGaveUp(QLocalSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return true;
  char byte = 0;
  const ssize_t got = ::recv(static_cast<int>(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, uid_t uid, int waitMs)
    : path_(std::move(socketPath)), uid_(uid), waitMs_(waitMs) {}

SingleInstance::~SingleInstance() {
  if (server_ && !left_) {
    // Under the lock, so that the socket file removed is this copy's and not that of a copy
    // starting now.
    const StartLock lock(path_, waitMs_);
    server_->close();  // removes the socket file
  }
  if (heldLock_ >= 0) ::close(heldLock_);  // a later start waiting in Claim goes on
}

void SingleInstance::Leave() {
  if (left_) return;
  left_ = true;
  StartLock lock(path_, waitMs_);
  if (server_) {
    // Closing the socket turns away the starts still waiting to be accepted; those accepted and
    // not yet answered are turned away below.
    // The server object stays until destruction: a socket it accepted may be answering now.
    server_->close();
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
      if (!socket->property("answered").toBool()) socket->abort();
    }
  }
  held_.clear();  // turned away above
  if (heldTimer_) heldTimer_->stop();
  heldLock_ = lock.Take();
}

QString SingleInstance::SocketPathFor(const QString& program) {
  return QString::fromStdString((zw::MeetingFolder() / (program.toStdString() + ".instance")).string());
}

std::optional<uid_t> SingleInstance::PeerUid(qintptr socketFd) {
  if (socketFd < 0) return std::nullopt;
  ucred cred{};
  socklen_t size = sizeof(cred);
  if (::getsockopt(static_cast<int>(socketFd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) {
    return std::nullopt;
  }
  return cred.uid;
}

bool SingleInstance::PeerIsUser(qintptr socketFd, uid_t uid) {
  const std::optional<uid_t> peer = PeerUid(socketFd);
  return peer && *peer == uid;
}

void SingleInstance::SetActivateHandler(std::function<void(const QStringList&)> handler) {
  handler_ = std::move(handler);
}

std::string SingleInstance::NoAnswerText(const std::string& title) {
  return "Another copy of " + title + " is running and does not answer.\r\nWait until it answers, or end it, then start " +
         title + " again.";
}

void SingleInstance::SetHoldWhile(std::function<bool()> hold) { hold_ = std::move(hold); }

bool SingleInstance::Listening() const { return server_ && server_->isListening(); }

SingleInstance::Role SingleInstance::Claim(const QStringList& files) {
  for (int attempt = 1;; ++attempt) {
    StartLock lock(path_, waitMs_);
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMs)) {
      // Nobody answers: a socket left by a copy that ended is removed, then this copy listens.
      server_ = std::make_unique<QLocalServer>();
      server_->setSocketOptions(QLocalServer::UserAccessOption);
      QLocalServer::removeServer(path_);
      if (server_->listen(path_)) {
        QObject::connect(server_.get(), &QLocalServer::newConnection, [this] { Accept(); });
      } else {
        server_.reset();  // runs without taking over later starts
      }
      return Role::First;
    }
    if (!PeerIsUser(socket.socketDescriptor(), uid_)) {
      // Somebody else answers here: talk to nobody and run alone.
      socket.abort();
      return Role::First;
    }
    // The running copy may be ending and need the lock to leave: it is not held while it answers.
    lock.Release();
    socket.write(Request(files));
    if (!socket.waitForBytesWritten(kWriteMs) && socket.bytesToWrite() > 0) return Role::First;
    const Answer answer = AwaitAnswer(socket);
    if (answer == Answer::Silent) {
      // Stopped or hung: the request is withdrawn (closing the socket tells the copy, should it
      // come back, that nobody waits for it).
      socket.abort();
      return Role::Unanswered;
    }
    if (answer == Answer::Taken) {
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteMs);
      return Role::Passed;
    }
    // Turned away: the copy is ending. The next attempt waits for the lock it holds until it is
    // gone, and then finds nobody and runs.
    socket.abort();
    if (attempt == kAttempts) return Role::First;  // a copy that keeps refusing: run alone
  }
}

bool SingleInstance::Holding() const { return !handling_.empty() || (hold_ && hold_()); }

void SingleInstance::TellToWait(QLocalSocket& socket) {
  if (socket.state() != QLocalSocket::ConnectedState) return;
  socket.write(QByteArray(1, kWaiting));
  socket.flush();
}

void SingleInstance::KeepLooking() {
  if (!heldTimer_) {
    heldTimer_ = std::make_unique<QTimer>();
    QObject::connect(heldTimer_.get(), &QTimer::timeout, [this] { LookAtHeld(); });
  }
  if (!heldTimer_->isActive()) heldTimer_->start(kWaitingEveryMs);
}

void SingleInstance::Handle(QLocalSocket& socket, const QStringList& files) {
  socket.setProperty("handled", true);
  // The handler may show its user a box, whose event loop runs meanwhile: the start is told to
  // wait on while it is up, and the socket outlives whatever its start does then (it withdraws,
  // hangs up, is killed): its deletion waits for the handler to return.
  socket.setProperty("busy", true);
  handling_.emplace_back(&socket);
  KeepLooking();
  if (handler_) handler_(files);
  std::erase_if(handling_, [&socket](const QPointer<QLocalSocket>& p) { return p.isNull() || p == &socket; });
  socket.setProperty("busy", false);
  if (left_) {
    // The handler found its program ending: the start runs afresh once this copy is gone.
    socket.abort();
  } else if (socket.state() == QLocalSocket::ConnectedState) {
    socket.setProperty("answered", true);
    socket.write(QByteArray(1, kTaken));
    socket.flush();
    socket.disconnectFromServer();
  }
  if (socket.state() == QLocalSocket::UnconnectedState) socket.deleteLater();
}

void SingleInstance::Received(QLocalSocket& socket, const QStringList& files) {
  socket.setProperty("handled", true);
  // A start that gave up waiting (this copy did not answer in time) said so to its user: what it
  // asked for is not done behind its back.
  if (StartGaveUp(socket)) {
    socket.abort();
    return;
  }
  // Held while this copy decides whether it ends, and while another start's request is being
  // handled (one at a time, in the order they came).
  if (Holding()) {
    held_.push_back({&socket, files});
    TellToWait(socket);
    KeepLooking();
    return;
  }
  Handle(socket, files);
}

void SingleInstance::LookAtHeld() {
  // Starts that went away asked for nothing.
  std::erase_if(held_, [](Held& h) {
    if (h.socket && h.socket->state() == QLocalSocket::ConnectedState && !StartGaveUp(*h.socket)) return false;
    if (h.socket) h.socket->abort();
    return true;
  });
  for (const QPointer<QLocalSocket>& socket : handling_) {
    if (socket) TellToWait(*socket);
  }
  if (Holding() || left_) {
    for (Held& h : held_) TellToWait(*h.socket);
  } else if (!held_.empty()) {
    // One at a time: the others are told to wait while it is handled.
    Held next = std::move(held_.front());
    held_.erase(held_.begin());
    Handle(*next.socket, next.files);
  }
  if (held_.empty() && handling_.empty() && heldTimer_) heldTimer_->stop();
}

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (left_ || !PeerIsUser(socket->socketDescriptor(), uid_)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
      if (socket->property("handled").toBool()) return;
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessage) {
        socket->abort();
        return;
      }
      // A request is taken up as soon as it is whole.
      if (const std::optional<QStringList> files = ParseMessage(*buffer)) Received(*socket, *files);
    });
    // A request not whole within the time a start waits for its answer never comes: whatever
    // sent the bytes (they are no request, or stopped coming) is hung up on. A whole one is held
    // or handled, and answered, from then on.
    // (A precise timer: a coarse one may fire up to a twentieth early.)
    QTimer::singleShot(kAnswerMs, Qt::PreciseTimer, socket, [socket] {
      if (!socket->property("handled").toBool()) socket->abort();
    });
    // A start that went away before its request was whole, or before the answer, asked for
    // nothing (one being handled goes once its handler has returned).
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket] {
      if (!socket->property("busy").toBool()) socket->deleteLater();
    });
  }
}

}  // namespace zw
