#include "linkbench/ScanTests.h"

#include <algorithm>
#include <condition_variable>
#include <new>
#include <ostream>
#include <thread>

#include "linkbench/IcmpEcho.h"
#include "linkbench/NetPrimitives.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolViews.h"
#include "linkbench/TraceRouteTest.h"
#include "linkbench/UdpProbe.h"

namespace zwl {

namespace {

std::uint16_t PreferredTimeout(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 65535)); }

// The TCP connects of a port range, made ahead of the listing by one worker that keeps many of
// them in flight at once (TcpConnectBatch), so that ports that give no answer wait out their
// time-outs side by side instead of one after another. Each port is still tried once with the
// full time-out; the run takes the results in port order, and the worker never gets more than
// kWindow ports ahead of the port being listed. When the descriptors run out the worker keeps
// fewer connects in flight; when none can be made for kNoDescriptorGrace with none in flight,
// the port's result is kTcpNoSocket. The worker stops starting connects once a cancel is
// requested, and the connects in flight are ended at once when it stops.
class TcpConnectsAhead {
 public:
  static constexpr long kWindow = 1024;
  // How long a port is tried again when no descriptor is free and none of the worker's own
  // connects is in flight to give one back, before the run ends as out of sockets.
  static constexpr std::chrono::seconds kNoDescriptorGrace{2};

  TcpConnectsAhead(std::uint32_t address, long first, long last, std::uint32_t timeoutMs, std::size_t inFlight,
                   std::function<bool()> cancelled)
      : address_(address), first_(first), last_(last), timeoutMs_(timeoutMs), inFlight_(std::max<std::size_t>(inFlight, 1)),
        cancelled_(std::move(cancelled)), next_(first), slots_(static_cast<std::size_t>(kWindow)) {
    worker_ = std::thread([this] { Work(); });
  }
  ~TcpConnectsAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  TcpConnectsAhead(const TcpConnectsAhead&) = delete;
  TcpConnectsAhead& operator=(const TcpConnectsAhead&) = delete;

  // The TCP result of port `p` (the next port in order), or nothing when a cancel stopped the
  // worker before it was tried. Frees its slot for a port further on.
  std::optional<int> Take(long p) {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(p);
    while (!slot.done) {
      if ((finished_ || next_ <= p) && cancelled_()) return std::nullopt;
      // A cancel is only a flag: look at it again now and then.
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    const int result = slot.result;
    slot.done = false;
    taken_ = p + 1 - first_;
    lock.unlock();
    changed_.notify_all();
    return result;
  }

 private:
  struct Slot {
    bool done = false;
    int result = kTcpNotConnected;
  };
  Slot& SlotOf(long p) { return slots_[static_cast<std::size_t>((p - first_) % kWindow)]; }
  bool HasRoom() const { return next_ - first_ < taken_ + kWindow; }

  void Work() {
    TcpConnectBatch batch(address_, timeoutMs_);
    const auto record = [this](std::uint16_t port, int result, int) {
      Slot& slot = SlotOf(port);
      slot.result = result;
      slot.done = true;
    };
    std::optional<long> retry;  // a port whose start found no free descriptor
    bool none = false;  // no descriptor and none in flight, since noneSince
    std::chrono::steady_clock::time_point noneSince;
    for (;;) {
      std::optional<long> port;
      {
        std::unique_lock lock(mutex_);
        if (batch.Pending() == 0 && !retry)
          changed_.wait(lock, [&] { return stop_ || next_ > last_ || HasRoom() || cancelled_(); });
        if (stop_ || cancelled_() || (next_ > last_ && !retry && batch.Pending() == 0)) break;
        if (retry) port = retry;
        else if (batch.Pending() < inFlight_ && next_ <= last_ && HasRoom()) port = next_++;
      }
      if (port) {
        retry.reset();
        int error = 0;
        if (!batch.Start(static_cast<std::uint16_t>(*port), &error)) {
          if (batch.Pending() > 0) {
            // Out of descriptors: fewer in flight from now on, and this port again later.
            inFlight_ = std::max<std::size_t>(batch.Pending(), 1);
            retry = port;
          } else if (!none) {
            // None of its own to wait for: another part of the program may be holding the last
            // descriptors a moment, so the port is tried again for a while before the run ends.
            none = true;
            noneSince = std::chrono::steady_clock::now();
            retry = port;
          } else if (std::chrono::steady_clock::now() - noneSince < kNoDescriptorGrace) {
            retry = port;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stop_ || cancelled_(); });
          } else {
            std::lock_guard lock(mutex_);
            record(static_cast<std::uint16_t>(*port), kTcpNoSocket, error);
            changed_.notify_all();
            break;
          }
        } else {
          none = false;
        }
      }
      // Right after a start only a look: the connects that ended meanwhile are timed as they end,
      // not after a whole burst of starts. Otherwise a wait for the next one to end.
      const bool started = port && !retry;
      std::vector<std::pair<std::uint16_t, int>> ended;
      batch.Wait(started ? 0 : 20, [&](std::uint16_t p, int result, int) { ended.emplace_back(p, result); });
      if (ended.empty()) continue;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [p, result] : ended) record(p, result, 0);
      }
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  const std::uint32_t address_;
  const long first_;
  const long last_;
  const std::uint32_t timeoutMs_;
  std::size_t inFlight_;  // the worker's own
  const std::function<bool()> cancelled_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long next_;       // the next port the worker starts
  long taken_ = 0;  // ports the run has taken
  bool stop_ = false;
  bool finished_ = false;
  std::vector<Slot> slots_;
  std::thread worker_;
};

}  // namespace

ScanNetwork DefaultScanNetwork() {
  ScanNetwork network;
  network.tcpConnect = [](std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs,
                          const std::function<bool()>& cancelled) {
    return TimedTcpConnect(address, port, timeoutMs, nullptr, cancelled);
  };
  network.udpProbe = [](std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs,
                        const std::function<bool()>& cancelled) {
    CUdpProbe probe;
    probe.SetCancelCheck(cancelled);
    return probe.ProbeUdpPort(address, port, timeoutMs);
  };
  network.hostAlive = [](std::uint32_t address) { return IsHostAlive(address); };
  network.tcpConnectsInFlight = kMaxTcpConnectsInFlight;
  return network;
}

std::string ScanTypeLine(int scanType) {
  switch (scanType) {
    case kScanTcp: return "Scan Type: TCP \n";
    case kScanUdp: return "Scan Type: UDP \n";
    case kScanBoth: return "Scan Type: TCP and UDP\n";
    default: return {};
  }
}

bool IsSkippedScanAddress(std::uint32_t hostOrder) { return (hostOrder & 0xFFu) == 0xFFu; }

CScanTestBase::CScanTestBase(std::uint32_t toolNumber)
    : CToolTest(toolNumber), tcpTimeout(PreferredTimeout(Prefs().tcpTimeout)),
      udpTimeout(PreferredTimeout(Prefs().udpTimeout)) {}

bool CScanTestBase::TestPort(std::uint32_t address, std::uint16_t port, TextControl* status,
                             const std::string& statusPrefix, PortTestTexts& texts, std::optional<int> tcpResult) {
  if (scanType == kScanTcp || scanType == kScanBoth) {
    ReportStatus(status, statusPrefix + "port " + std::to_string(port) + " (TCP)");
    const int connected = tcpResult ? *tcpResult : network_.tcpConnect(address, port, tcpTimeout, Cancelled());
    if (connected == kTcpNoSocket) {
      texts.noSocket = true;
      return true;
    }
    if (connected >= 0) {
      texts.tcp = connected == 0 ? "< 1 " : LongToString(connected);
      texts.tcpFound = true;
    }
  }
  if (IsCancelRequested()) return false;
  if (scanType == kScanUdp || scanType == kScanBoth) {
    ReportStatus(status, statusPrefix + "port " + std::to_string(port) + " (UDP)");
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    ReadClock(before);
    const int probed = network_.udpProbe(address, port, udpTimeout, Cancelled());
    ReadClock(after);
    const std::uint32_t elapsed = ElapsedMilliseconds(before, after);
    if (probed == kUdpProbeDataAnswer) {
      texts.udp = elapsed == 0 ? std::string("UDP packet < 1 ") : "UDP packet " + std::to_string(elapsed) + " ";
      texts.udpFound = true;
    } else if (probed == kUdpProbeNoAnswer && includeTimeouts.load() != 0) {
      texts.udp = "Timeout - " + std::to_string(elapsed) + " ";
      texts.udpFound = true;
    }
  }
  return !IsCancelRequested();
}

// ---- CPortScanTest ----

CPortScanTest::CPortScanTest() : CScanTestBase(6) {}

void CPortScanTest::Execute() { RunExecuteSteps(false); }

std::string CPortScanTest::GetToolName() const { return "Port Scan"; }

void CPortScanTest::ClearResults() {
  progress_.store(0);
  std::lock_guard lock(mutex_);
  results_.clear();
}

std::vector<std::string> CPortScanTest::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

int CPortScanTest::Run(CommandTarget* window, TextControl* status, ListView* list) {
  if (endPort < startPort) std::swap(startPort, endPort);
  if (startPort < 1 || endPort > 65535) {
    ReportStatus(status, "Operation aborted: a port number is not between 1 and 65535 - Ready");
    return 1;
  }
  ReportStatus(status, "Resolving: " + host);
  std::uint32_t address = 0;
  int error = 0;
  if (!names_.ResolveHost(host, address, error, Cancelled())) {
    if (IsCancelRequested()) return kRunCancelled;
    ReportStatus(status, "Operation aborted: " + host + " is invalid - Ready");
    return 1;
  }
  ReportStatus(status, "Pinging: " + host);
  if (network_.hostAlive(address) != 0) {
    ReportStatus(status, "Operation aborted: " + host + " is not responding - Ready");
    return 1;
  }
  ReportStatus(status, "Starting Port Scan");
  progress_.store(0);
  const long first = startPort;
  const long last = endPort;
  std::optional<TcpConnectsAhead> ahead;
  if ((scanType == kScanTcp || scanType == kScanBoth) && network_.tcpConnectsInFlight > 0)
    ahead.emplace(address, first, last, tcpTimeout, std::min(network_.tcpConnectsInFlight, TcpConnectsInFlightLimit()),
                  Cancelled());
  for (long p = first; p <= last; ++p) {
    if (IsCancelRequested()) return kRunCancelled;
    progress_.store(first == last ? 100 : static_cast<int>((p - first) * 100 / (last - first)));
    if (p % 5 == 0) PostToWindow(window, kCmdProgress);
    PortTestTexts texts;
    const auto port = static_cast<std::uint16_t>(p);
    std::optional<int> tcpResult;
    if (ahead) {
      tcpResult = ahead->Take(p);
      if (!tcpResult) return kRunCancelled;
    }
    if (!TestPort(address, port, status, "Testing ", texts, tcpResult)) return kRunCancelled;
    if (texts.noSocket) {
      ReportStatus(status, kNoSocket);
      return 1;
    }
    if (!texts.tcpFound && !texts.udpFound) continue;
    // A port found only by the UDP test is named from the table's UDP entries.
    std::string shortName = "Unknown";
    if (table_) {
      const CPortDescription* entry = table_->Find(port, texts.tcpFound ? kProtocolTcp : kProtocolUdp);
      if (entry) shortName = entry->shortName;
    }
    shortName = PadRight(shortName, 15);
    const std::string portText = std::to_string(p);
    if (list) list->AppendRow({portText, shortName, texts.tcp, texts.udp});
    std::lock_guard lock(mutex_);
    results_.push_back(portText + "\t" + shortName + "\t" + texts.tcp + "\t;\t" + texts.udp);
  }
  PostToWindow(window, kCmdProgress);
  return kRunCompleted;
}

void CPortScanTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Host: " << host << " \n"
       << "Start Port: " << startPort << " \n"
       << "End Port: " << endPort << " \n"
       << ScanTypeLine(scanType) << "TCP Timeout: " << tcpTimeout << " \n"
       << "UDP Timeout: " << udpTimeout << " \n";
}

void CPortScanTest::WriteResults(std::ostream& file) const {
  const auto lines = Results();
  if (lines.empty()) return;
  file << "Results \n"
       << "Port \tShort Name \tTCP test;\tUDP test \n"
       << std::string(82, '*') << " \n";
  for (const auto& line : lines) file << line << "\n";
}

// ---- CServiceScanTest ----

CServiceScanTest::CServiceScanTest() : CScanTestBase(7) {}

void CServiceScanTest::Execute() { RunExecuteSteps(false); }

std::string CServiceScanTest::GetToolName() const { return "Service Scan"; }

void CServiceScanTest::ClearResults() {
  progress_.store(0);
  records_.Clear();
  SetResolveFlag(true);
}

int CServiceScanTest::Run(CommandTarget* window, TextControl* status, ListView* list) {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  if (const int invalid = ResolveAddressRange(names_, startAddress, endAddress,
                                              [&](const std::string& text) { ReportStatus(status, text); }, first,
                                              last, Cancelled()))
    return invalid < 0 ? kRunCancelled : invalid;
  if (port < 1 || port > 65535) {
    ReportStatus(status, "Operation aborted: port number is not between 1 and 65535 - Ready");
    return 4;
  }
  const auto port16 = static_cast<std::uint16_t>(port);
  ReportStatus(status, "Starting service scan");
  progress_.store(0);

  // The run's resolver; always stopped and waited for before the run returns.
  CResultListResolver resolver;
  resolver.SetName("Service Scan resolver");
  resolver.Configure(this, &records_, 1);
  resolver.SetReverseLookup(names_.reverse);
  resolver.SetCancel(false);
  const auto finishCancelled = [&] {
    SetResolveFlag(false);
    resolver.SetCancel(true);
    resolver.StartResolving();
    WaitForResolver(resolver, resolverLimit_);
    return kRunCancelled;
  };

  for (std::uint32_t host = first;; ++host) {
    if (IsCancelRequested()) return finishCancelled();
    progress_.store(first == last ? 100 : static_cast<int>((std::uint64_t{host} - first) * 100 / (last - first)));
    if (!IsSkippedScanAddress(host)) {
      const std::uint32_t address = ToNetworkOrder(host);
      const std::string dotted = DottedAddress(address);
      PortTestTexts texts;
      if (!TestPort(address, port16, status, "Testing " + dotted + " ", texts)) return finishCancelled();
      if (texts.noSocket) {
        ReportStatus(status, kNoSocket);
        resolver.SetCancel(true);
        WaitForResolver(resolver, resolverLimit_);
        return 1;
      }
      if (texts.tcpFound || texts.udpFound) {
        ResolvableResult record;
        try {
          record.address = dotted;
          record.firstText = texts.tcp;
          record.secondText = texts.udp;
        } catch (const std::bad_alloc&) {
          ReportStatus(status, "Operation aborted: System Memory Error - Check system and restart");
          return kRunRecordFailed;
        }
        if (list) {
          const int row = list->AppendRow({dotted, kUnresolved, texts.tcp, texts.udp});
          list->SetItemData(row, records_.Size() + 1);
          record.listView = list;
          record.row = row;
        }
        records_.Append(std::move(record));
        resolver.StartResolving();
      }
    }
    if (host == last) break;  // never wraps past 255.255.255.255
    if ((host + 1) % 5 == 0) PostToWindow(window, kCmdProgress);
  }

  PostToWindow(window, kCmdProgress);
  ReportStatus(status, "Resolving...");
  if (IsCancelRequested()) return finishCancelled();
  // Let the resolver name the last hosts; bounded, and a cancel only stops the naming (the scan
  // itself has completed).
  const auto deadline = std::chrono::steady_clock::now() + resolverLimit_;
  const auto left = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now >= deadline ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  };
  resolver.StartResolving();
  const auto giveUp = Cancelled();
  while ((resolver.Busy() || !resolver.IsDone()) && left().count() > 0)
    if (!WaitForResolver(resolver, left(), giveUp)) break;
  resolver.SetCancel(true);
  if (IsCancelRequested()) {
    resolver.StartResolving();
    WaitForResolver(resolver, resolverLimit_);
  }
  return kRunCompleted;
}

void CServiceScanTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Start Address: " << startAddress << " \n"
       << "End Address: " << endAddress << " \n"
       << "Port: " << port << " \n"
       << ScanTypeLine(scanType) << "TCP Timeout: " << tcpTimeout << " \n"
       << "UDP Timeout: " << udpTimeout << " \n";
}

void CServiceScanTest::WriteResults(std::ostream& file) const {
  if (records_.Size() == 0) return;
  file << "Results \n"
       << "IP Address \t\tReolved Name\t\t\tTCP test;\tUDP test\n"
       << std::string(80, '*') << " \n";
  records_.ForEach([&](ResolvableResult& record) {
    record.address = PadRight(record.address, 15);
    record.name = PadRight(record.name, 35);
    file << record.address << " \t" << record.name << "\t" << record.firstText << "\t;\t" << record.secondText << "\n";
  });
}

}  // namespace zwl
