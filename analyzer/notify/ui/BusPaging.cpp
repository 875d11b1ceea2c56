#include "analyzer/notify/ui/BusPaging.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace zx {

namespace {
int Milliseconds(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, 24 * 3600 * 1000));
}
}  // namespace

QString PagingSessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return QString::fromUtf8(address);
  }
  // The session's socket where the system runs a bus per user; never an autolaunched bus.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const QString socket = QString::fromUtf8(runtime) + QStringLiteral("/bus");
    if (QFileInfo(socket).exists()) return QStringLiteral("unix:path=") + socket;
  }
  return QString();
}

BusPagingConversation::BusPagingConversation(QString address) : address_(std::move(address)) {
  static std::atomic<int> made{0};
  connectionName_ = QStringLiteral("zw-paging-%1").arg(++made);
}

BusPagingConversation::~BusPagingConversation() {
  watcher_.reset();
  if (bus_) {
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
  }
}

bool BusPagingConversation::BusUp() {
  if (bus_ && bus_->isConnected()) return true;
  // The bus itself went away (or was never reached): a fresh connection each attempt.
  watcher_.reset();
  if (bus_) {
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
  }
  if (address_.isEmpty()) {
    lastError_ = QStringLiteral("There is no session bus.");
    return false;
  }
  bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, connectionName_));
  if (!bus_->isConnected()) {
    lastError_ = bus_->lastError().name() + QStringLiteral(": ") + bus_->lastError().message();
    return false;
  }
  watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kPagingBusName), *bus_,
                                                   QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] { ServerGone(); });
  return true;
}

bool BusPagingConversation::Connect() {
  connected_ = false;
  if (!BusUp()) return false;
  QDBusMessage ask =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << QString::fromLatin1(kPagingBusName);
  const QDBusMessage reply = bus_->call(ask, QDBus::Block, Milliseconds(CurrentPagingTimeouts().execute));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    lastError_ = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return false;
  }
  if (!reply.arguments().front().toBool()) {
    lastError_ =
        QStringLiteral("No paging server owns %1 on the session bus.").arg(QString::fromLatin1(kPagingBusName));
    return false;
  }
  connected_ = true;
  return true;
}

void BusPagingConversation::ServerGone() {
  if (!connected_) return;
  connected_ = false;
  PagingServerDisconnected();
}

bool BusPagingConversation::Call(const QString& method, std::string_view argument, std::chrono::milliseconds timeout,
                                 QString* answer) {
  if (!connected_ || !bus_) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kPagingBusName), QString::fromLatin1(kPagingObjectPath),
                                     QString::fromLatin1(kPagingInterface), method);
  call << QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size()));
  // Blocking without handling events: a page from a packet processor must not let the next poll
  // run inside it.
  const QDBusMessage reply = bus_->call(call, QDBus::Block, Milliseconds(timeout));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    lastError_ = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return false;
  }
  if (answer != nullptr) {
    if (reply.arguments().isEmpty() || reply.arguments().front().metaType().id() != QMetaType::QString) {
      lastError_ = QStringLiteral("The paging server's answer to %1 is not a text.").arg(method);
      return false;
    }
    *answer = reply.arguments().front().toString();
  }
  return true;
}

bool BusPagingConversation::Execute(std::string_view command, std::chrono::milliseconds timeout) {
  return Call(QStringLiteral("Execute"), command, timeout, nullptr);
}

bool BusPagingConversation::Request(std::string_view item, std::string& answer, std::chrono::milliseconds timeout) {
  QString text;
  if (!Call(QStringLiteral("Request"), item, timeout, &text)) return false;
  answer += text.toStdString();
  return true;
}

}  // namespace zx
