#include "platform/ui/SingleInstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AppPaths.h"

namespace zw {
namespace {

constexpr quint32 kMagic = 0x5A574931;            // "ZWI1"
constexpr qint64 kMaxMessage = 1 << 20;           // a list of paths; more is not a request
constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 2000;

}  // namespace

QByteArray SingleInstance::Request(const QStringList& files) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << files;
  return bytes;
}

namespace {

std::optional<QStringList> ParseMessage(const QByteArray& bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  QStringList files;
  in >> magic >> files;
  if (in.status() != QDataStream::Ok || magic != kMagic) return std::nullopt;
  return files;
}

// An exclusive flock on "<socket>.lock", held while a starting copy looks for a running one and,
// finding none, replaces the socket file and listens: two copies starting at the same moment then
// take turns, and the second finds the first listening instead of removing its socket. The lock
// file stays (removing it would let a third copy lock a new file while the second holds the old).
// Without a lock file (an unwritable folder) the copies go on unguarded.
class StartLock {
 public:
  explicit StartLock(const QString& socketPath) {
    const QByteArray file = (socketPath + ".lock").toLocal8Bit();
    fd_ = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
  }
  ~StartLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

SingleInstance::SingleInstance(QString socketPath, uid_t uid) : path_(std::move(socketPath)), uid_(uid) {}

SingleInstance::~SingleInstance() {
  if (!server_) return;
  // Under the lock, so that the socket file removed is this copy's and not that of a copy
  // starting now.
  const StartLock lock(path_);
  server_->close();  // removes the socket file
}

QString SingleInstance::SocketPathFor(const QString& program) {
  return QString::fromStdString((zw::RuntimeFolder() / (program.toStdString() + ".instance")).string());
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

bool SingleInstance::Listening() const { return server_ && server_->isListening(); }

SingleInstance::Role SingleInstance::Claim(const QStringList& files) {
  const StartLock lock(path_);
  QLocalSocket socket;
  socket.connectToServer(path_);
  if (socket.waitForConnected(kConnectMs)) {
    if (!PeerIsUser(socket.socketDescriptor(), uid_)) {
      // Somebody else answers here: talk to nobody and run alone.
      socket.abort();
      return Role::First;
    }
    socket.write(Request(files));
    const bool sent = socket.waitForBytesWritten(kWriteMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWriteMs);
    return sent ? Role::Passed : Role::First;
  }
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

void SingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!PeerIsUser(socket->socketDescriptor(), uid_)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessage) socket->abort();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      socket->deleteLater();
      if (buffer->size() > kMaxMessage) return;
      if (const std::optional<QStringList> files = ParseMessage(*buffer)) {
        if (handler_) handler_(*files);
      }
    });
  }
}

}  // namespace zw
