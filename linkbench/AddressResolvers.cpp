#include "linkbench/AddressResolvers.h"

#include <system_error>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"

namespace zwl {

void ManualResetEvent::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::Wait(std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return set_; });
}

ReverseLookup DefaultReverseLookup() {
  return [](std::uint32_t address, std::string& name, int& error) { return LookupAddressName(address, name, error); };
}

ForwardLookup DefaultForwardLookup() {
  return [](const std::string& name, std::vector<std::uint32_t>& addresses, int& error) {
    return LookupHostAddresses(name, addresses, error);
  };
}

ForwardLookup ConnectOrderForwardLookup() {
  return [](const std::string& name, std::vector<std::uint32_t>& addresses, int& error) {
    return LookupHostAddressesInConnectOrder(name, addresses, error);
  };
}

namespace {

// Runs `lookup` (which fills a value and an error code) so that the caller can stop waiting: on a
// thread of its own, watched every 50 ms through `cancelled`. The thread owns everything it
// touches, so it may outlive the call; what it finds after the caller left goes nowhere.
template <typename Value>
bool LookupUnlessCancelled(std::function<bool(Value&, int&)> lookup, Value& value, int& error,
                           const CancelCheck& cancelled) {
  if (!cancelled) return lookup(value, error);
  if (cancelled()) {
    error = kLookupCancelled;
    return false;
  }
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool found = false;
    Value value{};
    int error = 0;
  };
  const auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, lookup] {
      Value found{};
      int code = 0;
      const bool ok = lookup(found, code);
      std::lock_guard lock(answer->mutex);
      answer->found = ok;
      answer->value = std::move(found);
      answer->error = code;
      answer->done = true;
      answer->ready.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return lookup(value, error);  // no thread to be had: the lookup is waited for
  }
  for (;;) {
    {
      std::unique_lock lock(answer->mutex);
      if (answer->ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return answer->done; })) {
        error = answer->error;
        if (answer->found) value = std::move(answer->value);
        return answer->found;
      }
    }
    if (cancelled()) {
      error = kLookupCancelled;
      return false;
    }
  }
}

}  // namespace

bool ReverseUnlessCancelled(const ReverseLookup& lookup, std::uint32_t address, std::string& name, int& error,
                            const CancelCheck& cancelled) {
  if (!lookup) {
    error = kWsaHostNotFound;
    return false;
  }
  return LookupUnlessCancelled<std::string>(
      [lookup, address](std::string& found, int& code) { return lookup(address, found, code); }, name, error,
      cancelled);
}

bool NameService::Forward(const std::string& name, std::uint32_t& address, int& error,
                          const CancelCheck& cancelled) const {
  std::vector<std::uint32_t> addresses;
  if (!ForwardAll(name, addresses, error, cancelled)) return false;
  address = addresses.front();
  return true;
}

bool NameService::ResolveHostAll(const std::string& host, std::vector<std::uint32_t>& addresses, int& error,
                                 const CancelCheck& cancelled) const {
  error = 0;
  std::uint32_t address = 0;
  if (ParseDottedAddress(host, address)) {
    addresses = {address};
    return true;
  }
  return ForwardAll(host, addresses, error, cancelled);
}

bool NameService::ForwardAll(const std::string& host, std::vector<std::uint32_t>& addresses, int& error,
                             const CancelCheck& cancelled) const {
  if (!forward) {
    error = kWsaHostNotFound;
    return false;
  }
  std::vector<std::uint32_t> found;
  const bool ok = LookupUnlessCancelled<std::vector<std::uint32_t>>(
      [lookup = forward, host](std::vector<std::uint32_t>& out, int& code) { return lookup(host, out, code); }, found,
      error, cancelled);
  // A lookup that says it found the name gives at least one address.
  if (ok && found.empty()) {
    error = kWsaNoData;
    return false;
  }
  if (ok) addresses = std::move(found);
  return ok;
}

bool NameService::Reverse(std::uint32_t address, std::string& name, int& error, const CancelCheck& cancelled) const {
  return ReverseUnlessCancelled(reverse, address, name, error, cancelled);
}

bool NameService::ResolveHost(const std::string& host, std::uint32_t& address, int& error,
                              const CancelCheck& cancelled) const {
  error = 0;
  if (ParseDottedAddress(host, address)) return true;
  return Forward(host, address, error, cancelled);
}

namespace {

// The name of a dotted address for a resolver: the host name, or "Unresolved"; nothing (false)
// when the resolver was stopped during the lookup.
bool NameOf(const ReverseLookup& lookup, std::uint32_t address, const CancelCheck& stopped, std::string& name) {
  int error = 0;
  if (ReverseUnlessCancelled(lookup, address, name, error, stopped)) return true;
  if (error == kLookupCancelled && stopped()) return false;
  name = kUnresolved;
  return true;
}

}  // namespace

// ---- CAddressResolver ----

CAddressResolver::CAddressResolver() : BackgroundProcessor(false, 1), lookup_(DefaultReverseLookup()) {}

CAddressResolver::~CAddressResolver() { Shutdown(); }

void CAddressResolver::Configure(CToolTest* owner, ListView* list, int sourceColumn, int targetColumn) {
  std::lock_guard lock(mutex_);
  owner_ = owner;
  list_ = list;
  sourceColumn_ = sourceColumn;
  targetColumn_ = targetColumn;
}

void CAddressResolver::SetReverseLookup(ReverseLookup lookup) {
  std::lock_guard lock(mutex_);
  lookup_ = std::move(lookup);
}

bool CAddressResolver::StartResolving() {
  {
    std::lock_guard lock(startMutex_);
    again_ = true;
    done_.Reset();
  }
  // Outside the lock: Start may wait for an ending worker, which must be free to finish its pass.
  // Start is refused only while a pass runs; that pass then sees again_ and makes another.
  return Start() || State() == kRunning || State() == kPauseRequested;
}

bool CAddressResolver::FinishUnlessRestarted(bool force) {
  std::lock_guard lock(startMutex_);
  if (!force && again_) return false;
  // Stop first, then signal: a start that follows the signal finds the worker stopping and wakes
  // it, instead of finding it still running and being refused.
  RequestStop();
  done_.Set();
  return true;
}

bool CAddressResolver::Work() {
  CToolTest* owner = nullptr;
  ListView* list = nullptr;
  int source = 0;
  int target = 0;
  ReverseLookup lookup;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;
    list = list_;
    source = sourceColumn_;
    target = targetColumn_;
    lookup = lookup_;
  }
  {
    std::lock_guard lock(startMutex_);
    again_ = false;
  }
  if (!list || !owner) {
    FinishUnlessRestarted(true);
    return true;
  }
  const int rows = list->RowCount();
  if (rows <= 0) {
    FinishUnlessRestarted(false);
    return true;
  }
  bool foundNew = false;
  for (int row = 0; row < rows; ++row) {
    if (!owner->ResolveFlag() || owner->State() == kTestCancelRequested) {
      FinishUnlessRestarted(true);
      return true;
    }
    if (list->ItemData(row) != 0) continue;
    foundNew = true;
    list->SetItemData(row, 1);
    std::uint32_t address = 0;
    if (!ParseDottedAddress(list->Text(row, source), address)) continue;
    // A name that comes after the run was cancelled or the naming turned off is not shown.
    const auto stopped = [owner] { return !owner->ResolveFlag() || owner->State() == kTestCancelRequested; };
    std::string name;
    if (!NameOf(lookup, address, stopped, name) || stopped()) {
      FinishUnlessRestarted(true);
      return true;
    }
    list->SetText(row, target, name);
  }
  if (!foundNew) FinishUnlessRestarted(false);
  return true;
}

// ---- ResolvableResultList ----

void ResolvableResultList::Append(ResolvableResult result) {
  std::lock_guard lock(mutex_);
  results_.push_back(std::move(result));
}

std::size_t ResolvableResultList::Size() const {
  std::lock_guard lock(mutex_);
  return results_.size();
}

void ResolvableResultList::Clear() {
  std::lock_guard lock(mutex_);
  results_.clear();
}

std::vector<ResolvableResult> ResolvableResultList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return results_;
}

void ResolvableResultList::ForEach(const std::function<void(ResolvableResult&)>& change) {
  std::lock_guard lock(mutex_);
  for (ResolvableResult& result : results_) change(result);
}

bool ResolvableResultList::Take(std::size_t index, std::string& address, ListView*& listView, int& row) {
  std::lock_guard lock(mutex_);
  if (index >= results_.size() || results_[index].resolved) return false;
  results_[index].resolved = 1;
  address = results_[index].address;
  listView = results_[index].listView;
  row = results_[index].row;
  return true;
}

void ResolvableResultList::SetName(std::size_t index, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (index < results_.size()) results_[index].name = name;
}

// ---- CResultListResolver ----

CResultListResolver::CResultListResolver() : BackgroundProcessor(false, 1), lookup_(DefaultReverseLookup()) {}

CResultListResolver::~CResultListResolver() { Shutdown(); }

void CResultListResolver::Configure(CToolTest* owner, ResolvableResultList* results, int targetColumn) {
  std::lock_guard lock(mutex_);
  owner_ = owner;
  results_ = results;
  targetColumn_ = targetColumn;
}

void CResultListResolver::SetReverseLookup(ReverseLookup lookup) {
  std::lock_guard lock(mutex_);
  lookup_ = std::move(lookup);
}

bool CResultListResolver::StartResolving() {
  {
    std::lock_guard lock(startMutex_);
    again_ = true;
    if (busy_.load()) return true;  // the running pass makes another
    done_.Reset();
  }
  return Start() || State() == kRunning || State() == kPauseRequested;
}

bool CResultListResolver::FinishUnlessRestarted(bool force) {
  std::lock_guard lock(startMutex_);
  if (!force && again_) return false;
  RequestStop();
  busy_.store(false);
  done_.Set();
  return true;
}

bool CResultListResolver::Work() {
  CToolTest* owner = nullptr;
  ResolvableResultList* results = nullptr;
  int target = 1;
  ReverseLookup lookup;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;
    results = results_;
    target = targetColumn_;
    lookup = lookup_;
  }
  if (!results || (owner && !owner->ResolveFlag())) {
    FinishUnlessRestarted(true);
    return true;
  }
  {
    std::lock_guard lock(startMutex_);
    again_ = false;
    busy_.store(true);
  }
  bool foundNew = false;
  bool cancelled = false;
  for (std::size_t index = 0; index < results->Size(); ++index) {
    if (cancel_.load()) {
      cancelled = true;
      break;
    }
    std::string text;
    ListView* listView = nullptr;
    int row = -1;
    if (!results->Take(index, text, listView, row)) continue;
    std::uint32_t address = 0;
    if (!ParseDottedAddress(text, address)) continue;
    foundNew = true;
    const auto stopped = [this, owner] { return cancel_.load() || (owner && !owner->ResolveFlag()); };
    std::string name;
    if (!NameOf(lookup, address, stopped, name)) {
      cancelled = true;
      break;
    }
    results->SetName(index, name);
    if (cancel_.load()) {
      cancelled = true;
      break;
    }
    if (listView) listView->SetText(row, target, name);
  }
  if (cancelled) FinishUnlessRestarted(true);
  else if (!foundNew) FinishUnlessRestarted(false);
  return true;
}

int ResolveAddressRange(const NameService& names, const std::string& start, const std::string& end,
                        const std::function<void(const std::string&)>& report, std::uint32_t& first,
                        std::uint32_t& last, const CancelCheck& cancelled) {
  std::uint32_t startAddress = 0;
  std::uint32_t endAddress = 0;
  int error = 0;
  report("Resolving Start Address...");
  if (!names.ResolveHost(start, startAddress, error, cancelled)) {
    if (cancelled && cancelled()) return -1;
    report("Operation aborted: " + start + " is invalid - Ready");
    return 1;
  }
  report("Resolving End Address...");
  if (!names.ResolveHost(end, endAddress, error, cancelled)) {
    if (cancelled && cancelled()) return -1;
    report("Operation aborted: " + end + " is invalid - Ready");
    return 2;
  }
  first = ToHostOrder(startAddress);
  last = ToHostOrder(endAddress);
  if (last < first) {
    report("Operation Aborted: Start Address is higher than End Address - Ready");
    return 3;
  }
  return 0;
}

}  // namespace zwl
