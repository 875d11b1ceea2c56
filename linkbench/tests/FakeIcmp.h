#pragma once
// A scripted ICMP echoer for the tools' tests: each echo is answered by a function of the target
// and the time-to-live, so that routes, silent hosts, error answers and replies from other
// addresses can be played without any network. It records every echo it was asked for.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "linkbench/IcmpEcho.h"
#include "linkbench/NetPrimitives.h"

namespace zwl::test {

struct FakeAnswer {
  std::string from;          // the answering address
  std::uint32_t status = 0;  // 0: echo reply
};

// The answer for (target, ttl); nullopt is silence (status 11010).
using FakeScript = std::function<std::optional<FakeAnswer>(const std::string& target, int ttl)>;

struct FakeEcho {
  std::string target;
  int ttl = 0;  // 0: no options given
};

// Scripted answers come back at once: while any fake handle exists the reply clock stands still,
// so every reply time reads "< 1" however loaded the machine is.
class FrozenReplyClock {
 public:
  FrozenReplyClock() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Users()++ == 0) Previous() = SetClockSource([]() -> std::uint64_t { return 1'000'000'000; });
  }
  ~FrozenReplyClock() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (--Users() == 0) SetClockSource(Previous());
  }
  FrozenReplyClock(const FrozenReplyClock&) = delete;
  FrozenReplyClock& operator=(const FrozenReplyClock&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static int& Users() {
    static int users = 0;
    return users;
  }
  static ClockSource& Previous() {
    static ClockSource previous = nullptr;
    return previous;
  }
};

class FakeIcmp final : public IcmpEchoer {
 public:
  explicit FakeIcmp(FakeScript script, std::shared_ptr<std::vector<FakeEcho>> log)
      : script_(std::move(script)), log_(std::move(log)) {}
  int SendEcho(std::uint32_t address, std::span<const std::uint8_t> request, const IpOptionInformation* options,
               IcmpEchoReply& reply, std::uint32_t /*timeoutMs*/, int& status) override {
    reply = IcmpEchoReply{};
    const std::string target = DottedAddress(address);
    const int ttl = options ? options->ttl : 0;
    log_->push_back({target, ttl});
    if (options && options->ttl == 0) {
      status = kIpBadOption;
      return 0;
    }
    const auto answer = script_(target, ttl);
    if (!answer) {
      status = kIpReqTimedOut;
      return 0;
    }
    ParseDottedAddress(answer->from, reply.address);
    reply.status = answer->status;
    if (answer->status == 0) reply.data.assign(request.begin(), request.end());
    status = static_cast<int>(answer->status);
    return 1;
  }

 private:
  FrozenReplyClock frozen_;
  FakeScript script_;
  std::shared_ptr<std::vector<FakeEcho>> log_;
};

// An opener that gives out FakeIcmp handles sharing one log.
inline IcmpOpener FakeOpener(FakeScript script, std::shared_ptr<std::vector<FakeEcho>> log) {
  return [script = std::move(script), log](std::string&) -> std::unique_ptr<IcmpEchoer> {
    return std::make_unique<FakeIcmp>(script, log);
  };
}

// Every echo answered by its target.
inline FakeScript EveryoneAnswers() {
  return [](const std::string& target, int) { return std::optional<FakeAnswer>(FakeAnswer{target, 0}); };
}

}  // namespace zwl::test
