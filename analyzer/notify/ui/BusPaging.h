#pragma once
// The paging conversation over D-Bus: the paging server is a service on the user's session bus
// that owns the name org.beepwire.Beepwire and offers, at the object /org/beepwire/Beepwire,
// the interface org.beepwire.Beepwire with two methods:
//
//   Execute(s command)         takes one of the server's command texts ("[group names]", ...);
//                              a D-Bus error answer means the server refused it
//   Request(s item) -> s       gives the text of an item; the analyzer asks only for "Result",
//                              the answer to the last command
//
// Connecting asks the bus whether the name has an owner (the bus never starts a server for it);
// the conversation is up from then until the name loses its owner, which the user is told once
// (PagingServerDisconnected), and the next use tries again. Calls wait on the user-interface
// thread, without handling its events, for at most the time-out the client gives.
//
// The bus: DBUS_SESSION_BUS_ADDRESS, else the session's socket $XDG_RUNTIME_DIR/bus. Without
// either there is no session bus, and paging is not available (no bus is started for it).

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/notify/Paging.h"

class QDBusServiceWatcher;

namespace zx {

inline constexpr char kPagingBusName[] = "org.beepwire.Beepwire";
inline constexpr char kPagingObjectPath[] = "/org/beepwire/Beepwire";
inline constexpr char kPagingInterface[] = "org.beepwire.Beepwire";

// The session bus's address as described above; empty when there is none.
QString PagingSessionBusAddress();

class BusPagingConversation : public QObject, public PagingConversation {
 public:
  // Pages over the bus at `address` (empty: none); the connection is made on the first Connect.
  explicit BusPagingConversation(QString address);
  ~BusPagingConversation() override;

  bool Connect() override;
  bool IsConnected() const override { return connected_; }
  bool Execute(std::string_view command, std::chrono::milliseconds timeout) override;
  bool Request(std::string_view item, std::string& answer, std::chrono::milliseconds timeout) override;

  // The last failure: the D-Bus error's name and text, or why there is no bus; empty at first.
  const QString& LastError() const { return lastError_; }

 private:
  bool BusUp();
  void ServerGone();
  bool Call(const QString& method, std::string_view argument, std::chrono::milliseconds timeout, QString* answer);

  QString address_;
  QString connectionName_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  bool connected_ = false;
  QString lastError_;
};

}  // namespace zx
