#include "analyzer/notify/SmtpManager.h"

#include <utility>

namespace zx {

CSmtpThread::CSmtpThread(SmtpManagerConfig config) : config_(std::move(config)) {}

CSmtpThread::~CSmtpThread() { Terminate(); }

void CSmtpThread::Log(std::string_view line) const {
  if (config_.log) config_.log(line);
}

void CSmtpThread::Start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void CSmtpThread::Queue(std::unique_ptr<CMailMessage> message) {
  if (!message) return;
  SmtpServerSetting server = config_.server ? config_.server() : SmtpServerSetting{};
  std::string note;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (queue_.size() >= kSmtpQueueLimit) {
      if (dropped_++ == 0) {
        note = "E-mail queue full (" + std::to_string(kSmtpQueueLimit) +
               " messages waiting): new messages are dropped until there is room";
      }
    } else {
      if (dropped_ > 0) {
        note = std::to_string(dropped_) + " e-mail message(s) dropped because the queue was full";
        dropped_ = 0;
      }
      queue_.push_back({std::move(message), std::move(server)});
      wake_.notify_one();
    }
  }
  if (!note.empty()) Log(note);
}

std::size_t CSmtpThread::Waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int CSmtpThread::Batches() {
  std::lock_guard lock(mutex_);
  return batches_;
}

void CSmtpThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;

    // One batch: one connection for everything that is queued, to the server the first
    // message was queued for.
    ++batches_;
    const SmtpServerSetting server = queue_.front().server;
    CSmtpConnection connection(config_.timeouts);
    active_ = &connection;
    lock.unlock();
    bool everConnected = connection.Connect(server.server, server.port);
    lock.lock();
    while (!queue_.empty() && !stop_) {
      Entry entry = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A conversation that broke during the batch is made again once per message.
      if (everConnected && !connection.Connected()) connection.Connect(server.server, server.port);
      if (!everConnected && connection.Connected()) everConnected = true;
      if (!connection.SendMessage(*entry.message)) Log(std::string(kMailErrorPrefix) + connection.LastError());
      entry.message.reset();
      lock.lock();
    }
    lock.unlock();
    if (connection.Connected()) connection.Disconnect();
    lock.lock();
    active_ = nullptr;
    if (stop_) break;
  }
  const std::size_t discarded = queue_.size();
  const std::size_t dropped = dropped_;
  queue_.clear();
  dropped_ = 0;
  done_ = true;
  finished_.notify_all();
  lock.unlock();
  if (dropped > 0) Log(std::to_string(dropped) + " e-mail message(s) dropped because the queue was full");
  if (discarded > 0) Log(std::to_string(discarded) + " queued e-mail message(s) not sent: the program ended");
}

void CSmtpThread::Terminate() {
  std::unique_lock lock(mutex_);
  if (!started_ || !thread_.joinable()) return;
  stop_ = true;
  wake_.notify_all();
  // The message being sent may finish and the conversation end with QUIT, for a short while.
  if (!finished_.wait_for(lock, config_.stopGrace, [this] { return done_; })) {
    if (active_ != nullptr) active_->Abort();
  }
  lock.unlock();
  thread_.join();
}

// --- The module-level manager ----------------------------------------------------------------

namespace {
std::unique_ptr<CSmtpThread> g_manager;
}  // namespace

void StartSmtpManager(SmtpManagerConfig config) {
  if (g_manager) return;
  g_manager = std::make_unique<CSmtpThread>(std::move(config));
  g_manager->Start();
  SetMailQueue(g_manager.get());
}

void StopSmtpManager() {
  if (!g_manager) return;
  SetMailQueue(nullptr);
  g_manager->Terminate();
  g_manager.reset();
}

bool SmtpManagerRunning() { return g_manager != nullptr; }

}  // namespace zx
