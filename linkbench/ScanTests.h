#pragma once
// Port Scanner and Service Scanner, the test halves of tools 6 and 7.
//
// The Port Scanner tests a range of TCP and/or UDP ports of one host and lists the ports that
// answer with their short names from the port description table. The Service Scanner tests one
// port on every address of a range and lists the hosts that offer it; a CResultListResolver of
// the run names them on a second worker while the scan goes on.
//
// The network operations are replaceable (tests count the addresses touched or script answers);
// by default they are TimedTcpConnect, the UDP probe and IsHostAlive. The Port Scanner keeps many
// TCP connects in flight at once on a worker of its own (TcpConnectBatch, bounded by the
// descriptor limit), a bounded window ahead of the port it lists; its UDP probes stay one at a
// time (a host limits the rate of its ICMP answers).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class CPortDescriptionTable;
class ListView;
class TextControl;

// Scan types.
inline constexpr int kScanTcp = 1;
inline constexpr int kScanUdp = 2;
inline constexpr int kScanBoth = 3;

// The network operations of a scan.
struct ScanNetwork {
  // TimedTcpConnect: milliseconds (>= 0), kTcpNotConnected or kTcpNoSocket. `cancelled` is asked
  // while the connect waits; when it says so the connect ends at once.
  std::function<int(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs,
                    const std::function<bool()>& cancelled)>
      tcpConnect;
  // ProbeUdpPort: kUdpProbeDataAnswer, kUdpProbeIcmpAnswer, kUdpProbeNoAnswer or an error code.
  // `cancelled` is asked while the probe waits; when it says so the probe ends at once.
  std::function<int(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs,
                    const std::function<bool()>& cancelled)>
      udpProbe;
  // IsHostAlive: 0 when the host answers an echo.
  std::function<int(std::uint32_t address)> hostAlive;
  // How many TCP connects the Port Scanner keeps in flight at once on the network itself
  // (TcpConnectBatch), at most as many as the descriptor limit leaves room for; 0 makes it call
  // tcpConnect for one port after another (scripted answers).
  std::size_t tcpConnectsInFlight = 0;
};
ScanNetwork DefaultScanNetwork();

// The texts of one port's tests. Found when either text is set.
struct PortTestTexts {
  std::string tcp;
  std::string udp;
  bool tcpFound = false;
  bool udpFound = false;
  bool noSocket = false;  // no socket could be made: the run must end, not list the port
};

// "Scan Type: TCP \n" ... for types 1..3; empty for another value.
std::string ScanTypeLine(int scanType);

// The Service Scanner's skip rule: the limited broadcast and every address ending in 255 (a
// subnet's broadcast in the usual /24 and wider plans) are never connected to. Other addresses
// with a byte 255 (10.0.255.7) are hosts like any other. `hostOrder` is the address in host order.
bool IsSkippedScanAddress(std::uint32_t hostOrder);

class CScanTestBase : public CToolTest {
 public:
  explicit CScanTestBase(std::uint32_t toolNumber);

  int scanType = kScanTcp;
  std::uint16_t tcpTimeout = 500;
  std::uint16_t udpTimeout = 2000;
  std::atomic<int> includeTimeouts{1};

  // The progress bar position (0..100), written by the worker; 0 again when the results are
  // cleared.
  int Progress() const { return progress_.load(); }

  void SetNetwork(ScanNetwork network) { network_ = std::move(network); }
  void SetNameService(NameService names) { names_ = std::move(names); }

 protected:
  // The TCP and UDP tests of one port of one host as the scan type asks. `statusPrefix` is put
  // before "port %d (TCP)". `tcpResult`, when given, is the result of a connect already made for
  // this port. Returns false when a cancel came during them.
  bool TestPort(std::uint32_t address, std::uint16_t port, TextControl* status, const std::string& statusPrefix,
                PortTestTexts& texts, std::optional<int> tcpResult = std::nullopt);

  std::atomic<int> progress_{0};
  ScanNetwork network_ = DefaultScanNetwork();
  NameService names_;
};

class CPortScanTest final : public CScanTestBase {
 public:
  CPortScanTest();  // time-outs from the preferences

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1 failed (status says why), -1 cancelled. Rows: port, short name (padded to 15),
  // TCP text, UDP text.
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  std::string host;
  // Ports as entered; values outside 1..65535 are refused by the run, never cut to 16 bits.
  long startPort = 1;
  long endPort = 200;

  std::vector<std::string> Results() const;
  // The table of short names (null: "Unknown" for every port).
  void SetPortTable(const CPortDescriptionTable* table) { table_ = table; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> results_;
  const CPortDescriptionTable* table_ = nullptr;
};

class CServiceScanTest final : public CScanTestBase {
 public:
  CServiceScanTest();

  void Execute() override;
  void ClearResults() override;  // also turns the resolve flag on
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1/2 start/end invalid, 3 end below start, 4 port out of range, 10 no memory, or
  // the socket failure (1), -1 cancelled. Rows: address, name, TCP text, UDP text.
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  std::string startAddress;
  std::string endAddress;
  long port = 23;

  std::vector<ResolvableResult> Records() const { return records_.Snapshot(); }
  void SetResolverWaitLimit(std::chrono::milliseconds limit) { resolverLimit_ = limit; }

 private:
  mutable ResolvableResultList records_;
  std::chrono::milliseconds resolverLimit_ = kResolverWaitLimit;
};

}  // namespace zwl
