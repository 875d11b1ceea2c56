#include "linkbench/TraceRouteTest.h"

#include <new>
#include <ostream>

#include "linkbench/NetPrimitives.h"
#include "linkbench/PingTests.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"

namespace zwl {

CTraceRouteTest::CTraceRouteTest() : CToolTest(3) {
  const int prefTimeout = Prefs().icmpTimeout;
  const int prefSize = Prefs().packetSize;
  timeout = static_cast<std::uint32_t>(prefTimeout < 0 ? 0 : prefTimeout);
  size = static_cast<std::uint16_t>(prefSize < 0 ? 0 : (prefSize > 65535 ? 65535 : prefSize));
}

void CTraceRouteTest::Execute() { RunExecuteSteps(false); }

std::string CTraceRouteTest::GetToolName() const { return "Trace Route"; }

void CTraceRouteTest::ClearResults() { hops_.Clear(); }

int CTraceRouteTest::Run(CommandTarget* window, TextControl* status, ListView* list) {
  std::vector<std::uint8_t> request;
  try {
    std::vector<std::uint8_t>(size, 0xAA).swap(request);
  } catch (const std::bad_alloc&) {
    ReportStatus(status, "Operation aborted: failed to allocate memory - Ready");
    return 1;
  }
  IpOptionInformation options;
  options.ttl = 1;
  options.tos = 0;
  options.flags = 0;
  options.optionsSize = 0;

  std::uint32_t target = 0;
  int error = 0;
  if (!names_.ResolveHost(address, target, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, "Operation aborted: " + address + " is invalid - Ready");
    return 2;
  }
  std::string problem;
  std::unique_ptr<IcmpEchoer> icmp = opener_ ? opener_(problem) : nullptr;
  if (!icmp) {
    ReportStatus(status, "Operation aborted: " + (problem.empty() ? std::string("ICMP is not available") : problem) +
                             " - Ready");
    return 4;
  }
  icmp->SetCancelCheck(Cancelled());
  ReportStatus(status, "Starting to trace route");

  // The run's resolver; it is always stopped and waited for before the run returns.
  CResultListResolver resolver;
  resolver.SetName("Trace Route resolver");
  resolver.Configure(this, &hops_, 1);
  resolver.SetReverseLookup(names_.reverse);
  resolver.SetCancel(false);

  const auto deadline = [&] {
    return std::chrono::steady_clock::now() + resolverLimit_;
  };
  const auto finishCancelled = [&] {
    SetResolveFlag(false);
    resolver.SetCancel(true);
    resolver.StartResolving();
    WaitForResolver(resolver, resolverLimit_);
    return kRunCancelled;
  };

  std::uint32_t hops = 0;       // hops answered
  std::uint32_t failures = 0;   // tries in a row without an answer
  bool haveAnswer = false;
  std::uint32_t lastAnswer = 0;
  std::string lastHopText;
  for (;;) {
    if (IsCancelRequested()) return finishCancelled();
    IcmpEchoReply reply;
    std::uint32_t milliseconds = 0;
    std::uint32_t replies = 0;
    int echoStatus = 0;
    bool addRow = false;
    std::string timeText;
    const bool answered =
        TimedIcmpEcho(*icmp, target, request, &options, reply, timeout, milliseconds, replies, echoStatus);
    // A try that the cancel cut short is no time-out: it gets no row.
    if (!answered && IsCancelRequested()) return finishCancelled();
    const bool ttlExhausted = options.ttl == 255;
    options.ttl = static_cast<std::uint8_t>(options.ttl + 1);
    bool unreachable = false;
    std::string rowAddress;
    if (answered) {
      haveAnswer = true;
      lastAnswer = reply.address;
      lastHopText = DottedAddress(reply.address);
      rowAddress = lastHopText;
      ++hops;
      timeText = ReplyTimeText(milliseconds);
      // A router on the path says the target cannot be reached: the trace ends there, with the
      // reason, as traceroute ends at !H, !N or !P.
      unreachable = IsUnreachableStatus(static_cast<int>(reply.status));
      if (unreachable) timeText += " - " + IcmpStatusText(static_cast<int>(reply.status));
      failures = 0;
      addRow = true;
    } else {
      timeText = IcmpStatusText(echoStatus);
      rowAddress = "*";  // nobody answered this try: no address to show
      if (failures == 0) {
        failures = 1;
        addRow = true;
      } else {
        ++failures;
      }
    }
    ReportStatus(status, "Tracing - IP: " + lastHopText + " (try " + std::to_string(failures + 1) + ")");
    if (addRow) {
      ResolvableResult record;
      try {
        record.address = rowAddress;
        record.name = kUnresolved;
        record.resolved = 0;
        record.firstText = timeText;
      } catch (const std::bad_alloc&) {
        ReportStatus(status, "Operation aborted: System Memory Error - Check system and restart");
        return kRunRecordFailed;
      }
      if (list) {
        const int row = list->AppendRow({record.address, kUnresolved, std::to_string(hops), timeText});
        list->SetItemData(row, hops_.Size() + 1);
        record.listView = list;
        record.row = row;
      }
      hops_.Append(std::move(record));
      resolver.StartResolving();
    }
    const bool reachedTarget = haveAnswer && lastAnswer == target;
    if (reachedTarget || unreachable || failures >= 4 || hops == maximumHops || ttlExhausted) break;
  }

  icmp.reset();
  PostToWindow(window, kCmdProgress);
  ReportStatus(status, "Resolving...");
  if (IsCancelRequested()) {
    resolver.SetCancel(true);
    resolver.StartResolving();
    WaitForResolver(resolver, resolverLimit_);
    return kRunCancelled;
  }
  // Let the resolver name the last hops; the waits are bounded and end on a cancel.
  const auto end = deadline();
  const auto left = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now >= end ? std::chrono::milliseconds(0)
                      : std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
  };
  const auto giveUp = Cancelled();
  while (resolver.Busy() && left().count() > 0)
    if (!WaitForResolver(resolver, left(), giveUp)) break;
  if (!IsCancelRequested() && left().count() > 0) {
    resolver.StartResolving();
    WaitForResolver(resolver, left(), giveUp);
  }
  resolver.SetCancel(true);  // whatever is left unnamed stays "Unresolved"
  if (IsCancelRequested()) return kRunCancelled;
  return kRunCompleted;
}

void CTraceRouteTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Address: " << address << " \n"
       << "Max Hops: " << maximumHops << " \n"
       << "Timeout (msec): " << timeout << " \n"
       << "Ping Size: " << size << " \n";
}

void CTraceRouteTest::WriteResults(std::ostream& file) const {
  if (hops_.Size() == 0) return;
  file << "Results \n"
       << "IP Address \t\tResolved Name\t\t\tResponse Time(msec)\n"
       << std::string(80, '*') << " \n";
  hops_.ForEach([&](ResolvableResult& hop) {
    hop.address = PadRight(hop.address, 15);
    hop.name = PadRight(hop.name, 35);
    file << hop.address << " \t" << hop.name << "\t" << hop.firstText << "\n";
  });
}

}  // namespace zwl
