#pragma once
// The UDP port probe of the two scanners: one datagram to a port, then a wait for whatever that
// very datagram brings back. A datagram from the port means something listens (-102); an ICMP
// error about the probe (port unreachable, ...) means nothing does (-101); silence until the
// time-out gives -100.
//
// The probe uses a connected UDP socket with extended error reporting, so that only answers to
// this probe count: datagrams from other hosts or ports and ICMP messages about other traffic
// never end it. Each probe has its own socket and its own time-out, so no earlier probe can end a
// later one. It needs no privilege and no window, and any worker thread may call it. A cancel
// check, when set, is asked while the probe waits, so that a cancelled scan does not sit out a
// long time-out.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zwl {

// Probe results.
inline constexpr int kUdpProbeNoAnswer = -100;
inline constexpr int kUdpProbeIcmpAnswer = -101;
inline constexpr int kUdpProbeDataAnswer = -102;
inline constexpr int kUdpProbeNoBuffers = -2;

// The probe datagram's length.
inline constexpr std::size_t kUdpProbeSize = 90;

class CUdpProbe {
 public:
  CUdpProbe();
  // Sends the probe to address:port (address in network order, port in host order) and waits up
  // to `timeoutMs`. Returns one of the results above or a socket error code (a failed send, ...).
  int ProbeUdpPort(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs);
  // A check asked while waiting for an answer (at least every 100 ms); when it says so the wait
  // ends at once as a time-out (-100).
  void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // The result of the last probe.
  int Result() const { return result_; }
  // The probe datagram: 'X' (0x58) throughout, starting with an ICMP echo request head (type 8,
  // code 0, checksum 0, the low 16 bits of the process id, sequence 0).
  const std::vector<std::uint8_t>& SendBuffer() const { return send_; }

 private:
  std::vector<std::uint8_t> send_;
  std::vector<std::uint8_t> receive_;
  std::function<bool()> cancelled_;
  int result_ = kUdpProbeNoAnswer;
};

}  // namespace zwl

namespace zwl {
// The scanners' name for the probe (it was a window class; the probe needs no window here).
using CUdpProbeWnd = CUdpProbe;
}  // namespace zwl
