#pragma once
// The background name resolvers: workers that find the host names of the addresses that a test
// has listed, beside the test's own worker, so that slow reverse lookups never hold up a scan.
//
// CAddressResolver walks the rows of a list view (Ping Scan): a row whose item data is 0 is
// marked 1 and its address (source column) looked up; the name, or "Unresolved", goes into the
// target column. CResultListResolver walks a list of ResolvableResult records (Trace Route,
// Service Scan) the same way. Each pass that found new work is followed by another; a pass that
// found none stops the worker and then sets the "done" event. A start that arrives while a pass
// is under way makes that pass be followed by another, so rows added meanwhile are never missed.
//
// Every wait for a resolver is bounded: WaitUntilDone takes a limit, and WaitForResolver (below)
// also ends when the resolver has ended without signalling or the run is being cancelled.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "linkbench/BackgroundProcessor.h"

namespace zwl {

class CToolTest;
class ListView;

inline constexpr const char* kUnresolved = "Unresolved";

// A manual-reset event.
class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is (or becomes) set within `wait`.
  bool Wait(std::chrono::milliseconds wait) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// Reverse lookup used by the resolvers and the name tools: the host name of a dotted address
// (network order), or false with the socket error code. Tests replace it.
using ReverseLookup = std::function<bool(std::uint32_t address, std::string& name, int& error)>;
ReverseLookup DefaultReverseLookup();
// Forward lookup of a host name: every IPv4 address it has (network order, at least one, in the
// order the name services gave them), or false with the socket error code.
using ForwardLookup = std::function<bool(const std::string& name, std::vector<std::uint32_t>& addresses, int& error)>;
ForwardLookup DefaultForwardLookup();
// Forward lookups through getaddrinfo, whose addresses come in the order a connect should try them
// (LookupHostAddressesInConnectOrder).
ForwardLookup ConnectOrderForwardLookup();

// Asked while a lookup runs; true when the caller no longer waits for its answer.
using CancelCheck = std::function<bool()>;

// The error code of a lookup that was given up because its caller was cancelled ("Interrupted
// system call", as a blocking call that was cancelled ends).
inline constexpr int kLookupCancelled = 10004;

// The name services a tool uses; tests replace them.
//
// With a cancel check the lookup runs on a thread of its own while the caller waits, asking the
// check every 50 ms: once it says so the caller goes on at once with kLookupCancelled, and the
// answer that the name services give later (a name server that never answers keeps the system's
// resolver for its whole time-out) is dropped unseen.
struct NameService {
  ForwardLookup forward = DefaultForwardLookup();
  ReverseLookup reverse = DefaultReverseLookup();
  // ResolveHost through these services: a dotted address as it stands, else a forward lookup.
  bool ResolveHost(const std::string& host, std::uint32_t& address, int& error,
                   const CancelCheck& cancelled = {}) const;
  // The name's first address.
  bool Forward(const std::string& name, std::uint32_t& address, int& error, const CancelCheck& cancelled = {}) const;
  // Every address the forward lookup found for a name.
  bool ForwardAll(const std::string& name, std::vector<std::uint32_t>& addresses, int& error,
                  const CancelCheck& cancelled = {}) const;
  // Every address of a host: a dotted address alone, else all that the forward lookup found.
  bool ResolveHostAll(const std::string& host, std::vector<std::uint32_t>& addresses, int& error,
                      const CancelCheck& cancelled = {}) const;
  bool Reverse(std::uint32_t address, std::string& name, int& error, const CancelCheck& cancelled = {}) const;
};

// A reverse lookup run as NameService::Reverse runs it.
bool ReverseUnlessCancelled(const ReverseLookup& lookup, std::uint32_t address, std::string& name, int& error,
                            const CancelCheck& cancelled);

// The start and end of an address range, as the range tools resolve them: the status texts
// "Resolving Start Address..." and "Resolving End Address..." go to `report`, and on failure the
// reason ("Operation aborted: <text> is invalid - Ready", "Operation Aborted: Start Address is
// higher than End Address - Ready"). 0 with both ends in host order, or 1 (start), 2 (end) or 3
// (end below start); -1 without a status when `cancelled` said so during a lookup.
int ResolveAddressRange(const NameService& names, const std::string& start, const std::string& end,
                        const std::function<void(const std::string&)>& report, std::uint32_t& first,
                        std::uint32_t& last, const CancelCheck& cancelled = {});

// The longest that a run waits for its resolver to finish after the run itself has ended.
inline constexpr std::chrono::milliseconds kResolverWaitLimit{60000};

class CAddressResolver final : public BackgroundProcessor {
 public:
  CAddressResolver();
  ~CAddressResolver() override;

  // The test whose resolve flag and state are watched, the list view, the column that holds the
  // dotted addresses and the one that receives the names.
  void Configure(CToolTest* owner, ListView* list, int sourceColumn, int targetColumn);
  void SetReverseLookup(ReverseLookup lookup);

  // Resets the done event and starts (or wakes) the worker.
  bool StartResolving();
  // Waits for the done event at most `wait`; true when it was set.
  bool WaitUntilDone(std::chrono::milliseconds wait) const { return done_.Wait(wait); }
  bool IsDone() const { return done_.IsSet(); }

 protected:
  bool Work() override;

 private:
  // Ends the work when no start came during the pass; true when it ended.
  bool FinishUnlessRestarted(bool force);

  mutable std::mutex mutex_;  // guards the configuration
  std::mutex startMutex_;     // orders a start against the end of a pass
  bool again_ = false;        // a start came since the current pass began
  CToolTest* owner_ = nullptr;
  ListView* list_ = nullptr;
  int sourceColumn_ = 0;
  int targetColumn_ = 2;
  ReverseLookup lookup_;
  ManualResetEvent done_;
};

// One result whose address a resolver worker is to name.
struct ResolvableResult {
  int resolved = 0;                 // 1 once a resolver has taken it
  std::string address;              // dotted text
  std::string name = kUnresolved;
  ListView* listView = nullptr;     // where the name goes, if anywhere
  int row = -1;                     // its row in that list view
  std::string firstText;            // Trace Route: reply time or error; Service Scanner: TCP test
  std::string secondText;           // Service Scanner: UDP test
};

// The records of a run, shared by the test's worker (which appends complete records), the
// resolver (which names them) and the report writer. Thread-safe.
class ResolvableResultList {
 public:
  void Append(ResolvableResult result);
  std::size_t Size() const;
  void Clear();
  std::vector<ResolvableResult> Snapshot() const;
  // Runs `change` on every record under the list's lock.
  void ForEach(const std::function<void(ResolvableResult&)>& change);

  // For the resolver: marks record `index` resolved when it was not yet and gives its address.
  bool Take(std::size_t index, std::string& address, ListView*& listView, int& row);
  void SetName(std::size_t index, const std::string& name);

 private:
  mutable std::mutex mutex_;
  std::vector<ResolvableResult> results_;
};

class CResultListResolver final : public BackgroundProcessor {
 public:
  CResultListResolver();
  ~CResultListResolver() override;

  // The test whose resolve flag is watched (may be null), the records, and the list column that
  // receives the names (initially 1).
  void Configure(CToolTest* owner, ResolvableResultList* results, int targetColumn = 1);
  void SetReverseLookup(ReverseLookup lookup);

  void SetCancel(bool cancel) { cancel_.store(cancel); }
  bool Cancelled() const { return cancel_.load(); }
  bool Busy() const { return busy_.load(); }

  // While busy only asks the running pass for one more; else resets the done event and starts or
  // wakes the worker.
  bool StartResolving();
  bool WaitUntilDone(std::chrono::milliseconds wait) const { return done_.Wait(wait); }
  bool IsDone() const { return done_.IsSet(); }

 protected:
  bool Work() override;

 private:
  bool FinishUnlessRestarted(bool force);

  mutable std::mutex mutex_;
  std::mutex startMutex_;
  bool again_ = false;
  CToolTest* owner_ = nullptr;
  ResolvableResultList* results_ = nullptr;
  int targetColumn_ = 1;
  ReverseLookup lookup_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> busy_{false};
  ManualResetEvent done_;
};

// Waits for a resolver's done event, at most `limit`, and ends early when the resolver has no
// worker any more (it ended without signalling) or when `giveUp` (may be empty) says so. True
// when the done event was set.
template <typename Resolver>
bool WaitForResolver(const Resolver& resolver, std::chrono::milliseconds limit,
                     const std::function<bool()>& giveUp = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (resolver.WaitUntilDone(std::chrono::milliseconds(50))) return true;
    if (!resolver.HasThread()) return resolver.IsDone();
    if (giveUp && giveUp()) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace zwl
