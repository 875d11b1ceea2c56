#pragma once
// The e-mail thread: plug-ins' e-mails are queued on the user-interface thread and sent to the
// configured SMTP server by one background thread, so the user-interface thread never waits for
// the network. The thread sends what has queued up as one batch over one connection (one HELO,
// one QUIT) and writes a log line for each message it could not send.
//
// The queue holds at most kSmtpQueueLimit messages. A message queued while it is full is dropped:
// the first drop writes a log line at once, and when there is room again one more line says how
// many were dropped. Messages still queued when the program ends are not sent; a log line says
// how many.
//
// Stopping waits for the message being sent (and QUIT) a short while, then ends the conversation
// at once; it never waits longer than that plus the time the thread needs to notice.
//
// StartSmtpManager, StopSmtpManager and queuing run on the user-interface thread; the log
// function is called from both threads and must be safe for that.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "analyzer/notify/MailQueue.h"
#include "analyzer/notify/SmtpConnection.h"

namespace zx {

inline constexpr std::size_t kSmtpQueueLimit = 20;

// Where the server is: read on the queuing thread at each queued message (the settings are the
// user-interface thread's), used by the batch that sends it.
struct SmtpServerSetting {
  std::string server;
  int port = kDefaultSmtpPort;
};

struct SmtpManagerConfig {
  // Writes one stamped log line.
  std::function<void(std::string_view line)> log;
  // The server setting now (SmtpServer and SmtpServerPort of the Notifications section).
  std::function<SmtpServerSetting()> server;
  SmtpTimeouts timeouts;
  // How long stopping lets the message being sent finish before the conversation is cut.
  std::chrono::milliseconds stopGrace{3000};
};

// The log texts.
inline constexpr std::string_view kMailErrorPrefix = "Error while sending email: ";

class CSmtpThread : public MailQueue {
 public:
  explicit CSmtpThread(SmtpManagerConfig config);
  ~CSmtpThread() override;  // stops and joins

  void Start();
  // Asks the thread to stop and waits for it (see the file comment). Queued messages are
  // discarded and counted in the log.
  void Terminate();

  // MailQueue: adds the message to the queue, or drops it when the queue is full.
  void Queue(std::unique_ptr<CMailMessage> message) override;

  // For tests: messages waiting, and batches begun.
  std::size_t Waiting();
  int Batches();

 private:
  struct Entry {
    std::unique_ptr<CMailMessage> message;
    SmtpServerSetting server;
  };
  void Run();
  void Log(std::string_view line) const;

  SmtpManagerConfig config_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Entry> queue_;
  bool stop_ = false;
  bool done_ = false;
  bool started_ = false;
  std::size_t dropped_ = 0;  // dropped since the queue last had room
  int batches_ = 0;
  CSmtpConnection* active_ = nullptr;  // the batch's connection, for Terminate's cut
  std::thread thread_;
};

// The one manager of the run. Start creates it, starts its thread and installs it as the mail
// queue; Stop removes it from the queue, stops the thread and deletes it. Both do nothing twice.
void StartSmtpManager(SmtpManagerConfig config);
void StopSmtpManager();
bool SmtpManagerRunning();

}  // namespace zx
