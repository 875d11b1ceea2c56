#include "platform/ui/SingleInstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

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

}  // namespace

SingleInstance::SingleInstance(QString socketPath, uid_t uid) : path_(std::move(socketPath)), uid_(uid) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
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
  for (int attempt = 0; attempt < 2; ++attempt) {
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
      if (sent) return Role::Passed;
      return Role::First;
    }
    if (attempt > 0) break;
    // Nobody answers: a socket left by a copy that ended is removed, then this copy listens.
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (server_->listen(path_)) {
      QObject::connect(server_.get(), &QLocalServer::newConnection, [this] { Accept(); });
      return Role::First;
    }
    server_.reset();  // another copy started at the same moment: ask it once more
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
