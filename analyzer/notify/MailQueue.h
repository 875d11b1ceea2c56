#pragma once
// The hand-over of e-mail notifications to the e-mail thread. A callback builds one message and
// queues it; the e-mail sender installs itself as the queue while it runs. Without a running
// sender a queued message is discarded.
//
// QueueMailMessage and SetMailQueue may be called from any thread; the queue installed must stay
// alive until it is removed again.

#include <memory>
#include <string>

namespace zx {

struct CMailMessage {
  std::string sender;
  std::string recipients;  // used whole: one recipient command and the To header carry it
  std::string subject;
  std::string body;
};

class MailQueue {
 public:
  virtual ~MailQueue() = default;
  // Takes ownership of a non-null message.
  virtual void Queue(std::unique_ptr<CMailMessage> message) = 0;
};

// Installs the running sender's queue; null when it stops.
void SetMailQueue(MailQueue* queue);
// Hands the message to the installed queue; a null message is ignored, and without a queue the
// message is discarded.
void QueueMailMessage(std::unique_ptr<CMailMessage> message);

}  // namespace zx
