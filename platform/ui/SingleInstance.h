#pragma once
// SingleInstance: one running copy of a program per user. The first start listens on a local
// socket in the user's runtime folder ("<program>.instance"); a later start connects to it,
// hands over the files of its command line and ends, and the first copy comes to the front and
// opens them (a program may hand over any list of strings the same way). The message is read
// whole, however many writes it arrives in. Both sides make sure the other end of the socket belongs to the same user
// (SO_PEERCRED); a socket served by anybody else is neither trusted nor talked to. Copies that
// start at the same moment take turns through a lock file beside the socket, so exactly one of
// them listens.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

class QLocalServer;

namespace zw {

class SingleInstance {
 public:
  enum class Role {
    First,   // this copy runs (and listens, when it could)
    Passed,  // another copy of this user runs and has the files: end with exit code 1
  };

  // `socketPath` is where the copies meet; `uid` the user both ends must belong to.
  explicit SingleInstance(QString socketPath, uid_t uid = ::geteuid());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // "<RuntimeFolder>/<program>.instance".
  static QString SocketPathFor(const QString& program);

  // Looks for a running copy: one that answers as this user gets `files` (absolute paths) and
  // the answer is Passed; otherwise this copy starts listening and is First.
  Role Claim(const QStringList& files);
  bool Listening() const;

  // Called (on the event loop) when a later start asked this copy to come forward; `files` are
  // the files it passed, possibly none.
  void SetActivateHandler(std::function<void(const QStringList& files)> handler);

  // The bytes a later start sends for `files`.
  static QByteArray Request(const QStringList& files);

  // The user at the other end of a connected local socket; nothing when it cannot be told.
  static std::optional<uid_t> PeerUid(qintptr socketFd);
  static bool PeerIsUser(qintptr socketFd, uid_t uid);

 private:
  void Accept();

  QString path_;
  uid_t uid_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QStringList&)> handler_;
};

}  // namespace zw
