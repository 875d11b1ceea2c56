#pragma once
// SingleInstance: one running copy of a program per user. The first start listens on a local
// socket in the user's meeting folder ("<program>.instance"); a later start connects to it, hands
// over the files of its command line and ends once the first copy answered that it took
// them, and the first copy comes to the front and opens them (a program may hand over any list
// of strings the same way). The message is read whole, however many writes it arrives in. Both
// sides make sure the other end of the socket belongs to the same user (SO_PEERCRED); a socket
// served by anybody else is neither trusted nor talked to. Copies that start at the same moment
// take turns through a lock file beside the socket, so exactly one of them listens.
//
// A copy that is ending leaves (Leave): it stops listening, turns away the requests it has not
// answered, and holds the lock until it is gone. A later start that was turned away, or that
// comes meanwhile, waits for the lock and then runs afresh: it never wakes a copy that is ending
// and is never lost to it. A copy that holds the lock too long (hung in its ending) is waited for
// only so long; then the later start runs all the same.
//
// A copy that is deciding whether it ends (its closing asks the user a question) holds a request
// (SetHoldWhile): the start is told to wait on, for as long as the copy lives and says so, and the
// request is answered once the decision is made: taken when the copy goes on, turned away when it
// ends. A copy whose handler shows its user a box (the file cannot be loaded now) answers the same
// way while the box is up, and holds the requests of other starts until it is done: one request
// is handled at a time. Whatever a start does meanwhile (withdraws, hangs up, is killed, sends
// bytes that are no request), the running copy goes on; a connection whose request is not whole
// within kAnswerMs is hung up on. A start whose copy does not answer at all
// (stopped, hung) says so and ends; a request whose start has given up is not carried out later.
#include <QByteArray>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QTimer;

namespace zw {

class SingleInstance {
 public:
  enum class Role {
    First,   // this copy runs (and listens, when it could)
    Passed,  // another copy of this user runs and has the files: end with exit code 1
    Unanswered,  // another copy of this user runs and does not answer: say so, end with exit code 1
  };

  // How long a start waits for a copy that is ending (its lock) before it runs all the same.
  static constexpr int kDefaultWaitMs = 30000;

  // `socketPath` is where the copies meet; `uid` the user both ends must belong to; `waitMs` the
  // longest wait for the lock.
  explicit SingleInstance(QString socketPath, uid_t uid = ::geteuid(), int waitMs = kDefaultWaitMs);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // "<MeetingFolder>/<program>.instance".
  static QString SocketPathFor(const QString& program);

  // Looks for a running copy: one that answers as this user and takes `files` (absolute paths)
  // makes the answer Passed; otherwise this copy starts listening and is First. A copy that
  // turns the request away (it is ending) is asked again once it has gone, a few times at most;
  // one that asks it to wait is waited for as long as it keeps saying so; a copy that stays
  // silent for kAnswerMs (stopped, hung) makes the answer Unanswered, and the request is
  // withdrawn.
  Role Claim(const QStringList& files);
  // What a start tells its user when the answer is Unanswered (`title` is the program's).
  static std::string NoAnswerText(const std::string& title);
  bool Listening() const;

  // This copy is ending: it stops listening, turns away the requests it has not answered and
  // keeps the lock until it is destroyed (or the process ends), so that later starts wait for it
  // to be gone and then run afresh. Called on the event loop; a second call does nothing.
  void Leave();

  // Called (on the event loop) when a later start asked this copy to come forward; `files` are
  // the files it passed, possibly none. A handler that finds its program ending calls Leave
  // instead of acting: the later start is then turned away and runs afresh. The handler may run
  // an event loop of its own (a message box): the start is told every kWaitingEveryMs to wait
  // on, and other requests are held until it returns.
  void SetActivateHandler(std::function<void(const QStringList& files)> handler);

  // While `hold` answers true, a whole request is kept from the handler and left unanswered: the
  // start is told every kWaitingEveryMs to wait on. Once `hold` answers false the request goes to
  // the handler; a copy that leaves meanwhile turns it away. Asked on the event loop.
  void SetHoldWhile(std::function<bool()> hold);

  // The bytes a later start sends for `files`, and the byte the running copy answers when it took
  // them.
  static QByteArray Request(const QStringList& files);
  static constexpr char kTaken = 0x06;
  // The byte a running copy sends while it holds a request: the start waits on.
  static constexpr char kWaiting = 0x16;
  // How long a start waits for an answer (or for the next kWaiting); and how often a held request
  // is looked at again and its start told to wait.
  static constexpr int kAnswerMs = 10000;
  static constexpr int kWaitingEveryMs = 500;

  // The user at the other end of a connected local socket; nothing when it cannot be told.
  static std::optional<uid_t> PeerUid(qintptr socketFd);
  static bool PeerIsUser(qintptr socketFd, uid_t uid);

 private:
  void Accept();
  // Hands a whole request to the handler and answers it: taken, or turned away when this copy
  // left meanwhile.
  void Handle(QLocalSocket& socket, const QStringList& files);
  // A whole request: dropped when its start gave up, held, or handled.
  void Received(QLocalSocket& socket, const QStringList& files);
  // Every held request: the first handled once nothing holds it, the others' starts (and the
  // start of the request being handled) told to wait on.
  void LookAtHeld();
  // Whether a whole request is to be held: `hold_` says so, or another is being handled.
  bool Holding() const;
  static void TellToWait(QLocalSocket& socket);
  // Starts the timer of LookAtHeld, unless it runs.
  void KeepLooking();

  QString path_;
  uid_t uid_;
  int waitMs_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QStringList&)> handler_;
  std::function<bool()> hold_;
  struct Held {
    QPointer<QLocalSocket> socket;
    QStringList files;
  };
  std::vector<Held> held_;
  // The sockets whose requests are with the handler now (kept until it returns).
  std::vector<QPointer<QLocalSocket>> handling_;
  std::unique_ptr<QTimer> heldTimer_;
  // The lock file's descriptor, held from Leave until destruction; -1 before.
  int heldLock_ = -1;
  bool left_ = false;
};

}  // namespace zw
