#include "analyzer/notify/MailQueue.h"

#include <mutex>

namespace zx {

namespace {
std::mutex g_mailMutex;
MailQueue* g_mailQueue = nullptr;
}  // namespace

void SetMailQueue(MailQueue* queue) {
  std::lock_guard lock(g_mailMutex);
  g_mailQueue = queue;
}

void QueueMailMessage(std::unique_ptr<CMailMessage> message) {
  if (!message) return;
  std::lock_guard lock(g_mailMutex);
  if (g_mailQueue != nullptr) g_mailQueue->Queue(std::move(message));
}

}  // namespace zx
