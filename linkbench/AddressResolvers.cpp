#include "linkbench/AddressResolvers.h"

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
  return [](const std::string& name, std::uint32_t& address, int& error) {
    return LookupHostAddress(name, address, error);
  };
}

bool NameService::ResolveHost(const std::string& host, std::uint32_t& address, int& error) const {
  error = 0;
  if (ParseDottedAddress(host, address)) return true;
  if (!forward) {
    error = kWsaHostNotFound;
    return false;
  }
  return forward(host, address, error);
}

namespace {

// The name of a dotted address for a resolver: the host name, or "Unresolved".
std::string NameOf(const ReverseLookup& lookup, std::uint32_t address) {
  std::string name;
  int error = 0;
  if (lookup && lookup(address, name, error)) return name;
  return kUnresolved;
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
    list->SetText(row, target, NameOf(lookup, address));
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
    const std::string name = NameOf(lookup, address);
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
                        std::uint32_t& last) {
  std::uint32_t startAddress = 0;
  std::uint32_t endAddress = 0;
  int error = 0;
  report("Resolving Start Address...");
  if (!names.ResolveHost(start, startAddress, error)) {
    report("Operation aborted: " + start + " is invalid - Ready");
    return 1;
  }
  report("Resolving End Address...");
  if (!names.ResolveHost(end, endAddress, error)) {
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
