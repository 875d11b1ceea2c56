#include "linkbench/PingTests.h"

#include <chrono>
#include <new>
#include <ostream>
#include <thread>

#include "linkbench/NetPrimitives.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"

namespace zwl {

namespace {

constexpr const char* kOutOfMemory = "Operation aborted: failed to allocate memory - Ready";
constexpr const char* kStartAboveEnd = "Operation Aborted: Start Address is higher than End Address - Ready";

std::string InvalidAddressText(const std::string& text) { return "Operation aborted: " + text + " is invalid - Ready"; }
std::string IcmpUnavailableText(const std::string& problem) { return "Operation aborted: " + problem + " - Ready"; }

// The echo buffers of a run: the request (size bytes of 0xAA). The reply's room is part of the
// reply record. False when the memory could not be had.
bool AllocateRequest(std::vector<std::uint8_t>& request, std::uint16_t size) {
  try {
    std::vector<std::uint8_t>(size, 0xAA).swap(request);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::uint16_t PreferredSize() {
  const int size = Prefs().packetSize;
  return static_cast<std::uint16_t>(size < 0 ? 0 : (size > 65535 ? 65535 : size));
}

std::uint32_t PreferredIcmpTimeout() {
  const int timeout = Prefs().icmpTimeout;
  return static_cast<std::uint32_t>(timeout < 0 ? 0 : timeout);
}

}  // namespace

std::string ReplyTimeText(std::uint32_t milliseconds) {
  return milliseconds == 0 ? "< 1" : std::to_string(milliseconds);
}

void SleepUnlessCancelled(std::uint32_t milliseconds, const std::function<bool()>& cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (cancelled && cancelled()) return;
    const auto now = Clock::now();
    if (now >= deadline) return;
    const auto left = deadline - now;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

// ---- CPingTest ----

CPingTest::CPingTest() : CToolTest(1), timeout(PreferredIcmpTimeout()), size(PreferredSize()) {}

void CPingTest::Execute() { RunExecuteSteps(false); }

std::string CPingTest::GetToolName() const { return "Ping"; }

void CPingTest::ClearResults() {
  std::lock_guard lock(mutex_);
  results_.clear();
  sent_ = received_ = lost_ = minimum_ = maximum_ = average_ = 0;
  haveMinimum_ = false;
  total_ = 0;
}

std::vector<std::string> CPingTest::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

void CPingTest::AddResult(std::string line) {
  std::lock_guard lock(mutex_);
  results_.push_back(std::move(line));
}

void CPingTest::CountReply(std::uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  const std::uint32_t received = ++received_;
  if (milliseconds > maximum_) maximum_ = milliseconds;
  // The true minimum: a reply under one millisecond (0) stays the minimum.
  if (!haveMinimum_ || milliseconds < minimum_) minimum_ = milliseconds;
  haveMinimum_ = true;
  total_ += milliseconds;
  average_ = static_cast<std::uint32_t>(total_ / received);
}

int CPingTest::Run(CommandTarget* window, TextControl* status, ListView* list) {
  std::vector<std::uint8_t> request;
  if (!AllocateRequest(request, size)) {
    ReportStatus(status, kOutOfMemory);
    return kRunOutOfMemory;
  }
  std::uint32_t target = 0;
  int error = 0;
  if (!names_.ResolveHost(address, target, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, InvalidAddressText(address));
    return kRunAddressInvalid;
  }
  std::string problem;
  std::unique_ptr<IcmpEchoer> icmp = opener_ ? opener_(problem) : nullptr;
  if (!icmp) {
    ReportStatus(status, IcmpUnavailableText(problem.empty() ? "ICMP is not available" : problem));
    return kRunIcmpUnavailable;
  }
  icmp->SetCancelCheck(Cancelled());
  if (count == 0) return kRunCompleted;

  const auto cancelled = Cancelled();
  for (std::uint32_t n = 1; n <= count; ++n) {
    if (cancelled()) return kRunCancelled;
    ReportStatus(status, "Pinging " + address + " - Number: " + std::to_string(n));
    IcmpEchoReply reply;
    std::uint32_t milliseconds = 0;
    std::uint32_t replies = 0;
    int echoStatus = 0;
    const bool answered =
        TimedIcmpEcho(*icmp, target, request, nullptr, reply, timeout, milliseconds, replies, echoStatus);
    // An echo that the cancel cut short did not time out: it is neither listed nor counted.
    if (!answered && cancelled()) return kRunCancelled;
    ++sent_;
    std::string line;
    if (answered && reply.status == 0) {
      const std::string timeText = milliseconds == 0 ? "< 1" : std::to_string(milliseconds) + " ";
      line = std::to_string(n) + "\t" + timeText;
      if (list) list->AppendRow({std::to_string(n), timeText});
      CountReply(milliseconds);
    } else if (answered) {
      // An ICMP error about our echo (a router's "host unreachable", ...) is no echo reply: the
      // ping is lost, as the ping program counts it, and the row says who answered and why.
      const std::string errorText =
          IcmpStatusText(static_cast<int>(reply.status)) + " from " + DottedAddress(reply.address);
      if (list) list->AppendRow({std::to_string(n), errorText});
      line = std::to_string(n) + "\t " + errorText;
      ++lost_;
    } else {
      const std::string errorText = IcmpStatusText(echoStatus);
      if (list) list->AppendRow({std::to_string(n), errorText});
      line = std::to_string(n) + "\t " + errorText;
      ++lost_;
    }
    PostToWindow(window, kCmdProgress);
    AddResult(std::move(line));
    if (cancelled()) return kRunCancelled;
    SleepUnlessCancelled(interval, cancelled);
  }
  // A cancel that came during the last sleep still counts as a cancel.
  return cancelled() ? kRunCancelled : kRunCompleted;
}

void CPingTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Address: " << address << " \n"
       << "Number of Pings: " << count << " \n"
       << "Time between Pings (msec): " << interval << " \n"
       << "Timeout (msec): " << timeout << " \n"
       << "Size (bytes): " << size << " \n";
}

void CPingTest::WriteResults(std::ostream& file) const {
  const auto lines = Results();
  if (lines.empty()) return;
  file << "Results \n"
       << "Number\tReply Time (msec) - Status\n"
       << std::string(68, '*') << " \n";
  for (const auto& line : lines) file << line << "\n";
}

void CPingTest::WriteStatistics(std::ostream& file) const {
  const auto timeLine = [&](const char* label, std::uint32_t value) {
    file << "Reply Time " << label << ": " << (value == 0 ? std::string("< 1") : std::to_string(value)) << " \n";
  };
  file << "Statistics \n"
       << "*********** \n"
       << "Total Pings sent: " << Sent() << " \n"
       << "Total Echos received: " << Received() << " \n"
       << "Total Pings lost: " << Lost() << " \n";
  timeLine("minimum", Minimum());
  timeLine("maximum", Maximum());
  timeLine("average", Average());
}

// ---- CPingScanTest ----

CPingScanTest::CPingScanTest() : CToolTest(2), timeout(PreferredIcmpTimeout()), size(PreferredSize()) {}

void CPingScanTest::Execute() { RunExecuteSteps(false); }

std::string CPingScanTest::GetToolName() const { return "Ping Scan"; }

void CPingScanTest::ClearResults() {
  std::lock_guard lock(mutex_);
  results_.clear();
}

std::vector<std::string> CPingScanTest::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

void CPingScanTest::TakeResultsFromList(const ListView& list) {
  std::vector<std::string> lines;
  ListViewToLines(list, 4, lines);
  std::lock_guard lock(mutex_);
  results_ = std::move(lines);
}

void CPingScanTest::OnProgress() {
  if (ResolveFlag() && Resolver()) Resolver()->StartResolving();
}

int CPingScanTest::Run(CommandTarget* window, TextControl* status, ListView* list) {
  std::vector<std::uint8_t> request;
  icmp_.reset();  // the handle of the previous run is closed before the new one is opened
  if (!AllocateRequest(request, size)) {
    ReportStatus(status, kOutOfMemory);
    return kRunOutOfMemory;
  }
  std::string problem;
  icmp_ = opener_ ? opener_(problem) : nullptr;
  if (!icmp_) {
    ReportStatus(status, IcmpUnavailableText(problem.empty() ? "ICMP is not available" : problem));
    return kRunIcmpUnavailable;
  }
  icmp_->SetCancelCheck(Cancelled());
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  int error = 0;
  ReportStatus(status, "Resolving Start Address...");
  if (!names_.ResolveHost(startAddress, start, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, InvalidAddressText(startAddress));
    return kRunAddressInvalid;
  }
  ReportStatus(status, "Resolving End Address...");
  if (!names_.ResolveHost(endAddress, end, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, InvalidAddressText(endAddress));
    return kRunAddressInvalid;
  }
  const std::uint32_t first = ToHostOrder(start);
  const std::uint32_t last = ToHostOrder(end);
  if (last < first) {
    ReportStatus(status, kStartAboveEnd);
    return kRunStartAboveEnd;
  }

  ReportStatus(status, "Starting Ping scan");
  const auto cancelled = [this] {
    if (!IsCancelRequested()) return false;
    SetResolveFlag(false);  // so that the resolver stops
    return true;
  };
  for (std::uint32_t host = first;; ++host) {
    if (cancelled()) return kRunCancelled;
    const std::uint32_t address = ToNetworkOrder(host);
    const std::string dotted = DottedAddress(address);
    ReportStatus(status, "Pinging " + dotted);
    IcmpEchoReply reply;
    std::uint32_t milliseconds = 0;
    std::uint32_t replies = 0;
    int echoStatus = 0;
    if (TimedIcmpEcho(*icmp_, address, request, nullptr, reply, timeout, milliseconds, replies, echoStatus) && list) {
      std::string response = ReplyTimeText(milliseconds);
      if (reply.status != 0) response += " - " + IcmpStatusText(static_cast<int>(reply.status));
      if (reply.address != address) response += " from " + DottedAddress(reply.address);
      const int row = list->InsertRow(list->RowCount(), dotted);
      list->SetItemData(row, 0);
      list->SetText(row, 1, response);
      PostToWindow(window, kCmdProgress);
    }
    if (host == last) break;  // never wraps past 255.255.255.255
  }
  // A cancel that ended the last address's echo early still counts as a cancel.
  return cancelled() ? kRunCancelled : kRunCompleted;
}

void CPingScanTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Start Address: " << startAddress << " \n"
       << "End Address: " << endAddress << " \n"
       << "Timeout (msec): " << timeout << " \n"
       << "Ping Size: " << size << " \n"
       << "Resolve IP Address: " << (ResolveFlag() ? "Yes" : "No") << " \n";
}

void CPingScanTest::WriteResults(std::ostream& file) const {
  file << "Results\n"
       << "IP Address\t Response (msec)\t Resolved Name\n"
       << std::string(63, '*') << "\n";
  for (const auto& line : Results()) file << line << "\n";
}

void ConfigurePingScanResolver(CPingScanTest& test, CAddressResolver& resolver, ListView* list) {
  resolver.SetName(test.GetToolName() + " Resolver");
  resolver.Configure(&test, list, 0, 2);
  test.SetResolver(&resolver);
}

int RunPingScanWithResolver(CPingScanTest& test, CAddressResolver& resolver, CommandTarget* window,
                            TextControl* status, ListView* list, const std::function<bool()>& closing,
                            std::chrono::milliseconds resolverLimit) {
  if (list) list->Clear();
  test.ClearResults();
  int result = test.Run(window, status, list);
  if (closing && closing()) {
    resolver.Stop();
    return result;
  }
  if (result == kRunCompleted || result == kRunCancelled) {
    resolver.StartResolving();
    test.ReportStatus(status, "Resolving...");
    // Bounded: a resolver that cannot finish (unreachable name servers) does not hold the window.
    if (!WaitForResolver(resolver, resolverLimit)) resolver.RequestStop();
    if (list) test.TakeResultsFromList(*list);
    // A cancel while the names were looked up ends the naming and the run as cancelled.
    if (result == kRunCompleted && test.IsCancelRequested()) {
      test.SetResolveFlag(false);
      result = kRunCancelled;
    }
  }
  return result;
}

}  // namespace zwl
