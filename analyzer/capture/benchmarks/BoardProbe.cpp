// A small capture client of the analyzer's board for measurements:
//   zx_board_probe first-frame SOCKET ADAPTER [TIMEOUT_SECONDS [BUFFER_KB]]
//       the start delay: opens the adapter and starts a capture as Start Capture does after an
//       earlier capture (the board opens the driver afresh), into a capture buffer of BUFFER_KB
//       (default 65536) made for it and not yet backed, and prints the milliseconds from
//       the start of the open to the first frame stored in the capture buffer, as
//       "first_frame_ms N" (status 1 when none came within the time-out, default 30 s); run
//       it while the adapter carries a steady stream of frames.
//   zx_board_probe capture SOCKET ADAPTER SECONDS [BUFFER_MIB [prefault|after=S]]
//       captures through a board (adapter = interface name, as the driver opens it) into a
//       capture buffer of BUFFER_MIB MiB (default 1024) for SECONDS, through vaned on SOCKET,
//       and prints what arrived and what was lost. With "prefault" every page of the capture
//       buffer is touched before the capture starts, so that the receive thread does not pay
//       for the first write to each page (compare the two to see what that costs). With
//       "after=S" the capture starts S seconds after the buffer was given to the board, as a
//       Start Capture made a while after the program started (the board backs the buffer in the
//       background meanwhile); the line "backed_at_start_mb N" then tells how much of it was
//       present. SIGUSR1 ends the capture early (the measuring script sends it once the sender
//       is done). Before the last line, "receive_faults N worst_second N": the receive thread's
//       minor page faults from its first frame to the stop (its first writes to pages of the
//       buffer that nothing had made present before it, for the most part), and the most in any
//       one second of that.
//
// The adapter is looked up in /sys/class/net of the probe's own network namespace, so the probe
// runs in the namespace that holds the interface (ip netns exec). The board captures with an
// accept-all capture filter and a poll that takes its counters ten times a second, as the
// capture document does. The first line of output is "starting" as the board opens the adapter
// and starts (the moment Start Capture is chosen), the next "ready" once the board captures; the last
// has the shape vane_probe prints (fields 2, 6 and 10 are what was received, ring drops and
// kernel losses), followed by the board's own counters:
//   received N bytes N ring_dropped - not_stored N kernel_lost N seen N stored N buffer_full 0|1
//   oversize N missed N full_dropped N before_start N rx_at_stop N echo_stored N echo_first N echo_last N echo_gaps N stop_ms N late 0|1
// "missed" is what the board counted as missed for any reason but a full buffer (too long, no
// room in or lost in the driver's ring, dropped by the kernel: TBoard::TakeFramesMissed), and
// "full_dropped" what the full buffer turned away, "before_start" the frames that crossed the
// adapter while the capture was starting, before it took its first frame (the capture window's
// gauge tip: TBoard::TakeLostBeforeStart); with "received" they account for every frame that
// reached the adapter before the capture was stopped. "rx_at_stop" is the interface's own count of
// frames received, read as the capture is stopped: what arrives after it is no longer the
// capture's (a burst that outlasts the capture), so a measuring script counts arrivals up to it.
// "received" counts the test frames (type 0x88B5) found in the capture buffer afterwards; the
// "echo_" fields are the ICMP echo requests stored (a ping as the stream), the first and last of
// their sequence numbers and how many numbers between them are missing; "stop_ms" is how long
// StopCapture took and "late" 1 when it did not wait for the receive thread's last requests
// (their frames and losses came as a late count). The
// board's ring is private to its receive channel, so its drop counter is not reachable ("-");
// the driver counts the frames the ring had no room for among "not_stored", read through a
// second handle attached to the same adapter.

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "driver/client/Pages.h"
#include "driver/client/Vane.h"
#include "platform/ByteView.h"
#include "platform/SettingsStore.h"

namespace {

constexpr std::uint16_t kTestType = 0x88B5;

// The minor page faults of thread `tid` of this process so far (field 10 of its stat line, minflt).
std::uint64_t MinorFaults(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t close = line.rfind(')');  // the name may hold blanks and brackets
  if (close == std::string::npos || close + 2 > line.size()) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // After the name: state (3), ppid, pgrp, session, tty_nr, tpgid, flags, minflt (10).
  for (int i = 3; i <= 10 && fields >> field; ++i) {
    if (i == 10) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// The whole count and the most in any `window` consecutive samples of a growing counter.
struct Growth {
  std::uint64_t whole = 0;
  std::uint64_t worstWindow = 0;
};
Growth GrowthOf(const std::vector<std::uint64_t>& samples, std::size_t window) {
  Growth growth;
  if (samples.empty()) return growth;
  growth.whole = samples.back() - samples.front();
  for (std::size_t i = 0; i < samples.size(); ++i)
    growth.worstWindow = std::max(growth.worstWindow, samples[i] - samples[i >= window ? i - window : 0]);
  return growth;
}

volatile std::sig_atomic_t gEndEarly = 0;
extern "C" void EndEarly(int) { gEndEarly = 1; }

// One adapter counter of the driver (kOidVaneNotStored, kOidVaneLostBelow); 0 when refused.
std::uint32_t QueryDriverCounter(vane::DeviceHandle* device, std::uint32_t oid) {
  vane::OidRequest block = vane::MakeOidRequest(vane::kRequestQueryInformation, oid, 4);
  std::uint8_t answer[4] = {};
  if (zx::DriverRequest(device, block, answer) != vane::kNdisSuccess) return 0;
  std::uint32_t value = 0;
  zw::ByteView(answer, sizeof answer).TryLE32(0, value);
  return value;
}

// The adapter entry of interface `name` in this namespace, probed through the driver.
bool FindAdapter(const char* name, zx::TAdapterInfo& adapter) {
  const unsigned index = ::if_nametoindex(name);
  if (index == 0) return std::fprintf(stderr, "no interface %s in this namespace\n", name), false;
  const std::string digits = std::to_string(index);
  zx::AdapterKeyName key{};
  std::memcpy(key.data(), digits.data(), std::min(digits.size(), key.size()));
  adapter = zx::TAdapterInfo(key);
  if (!adapter.HasAdapterInfo() || adapter.DevicePath() != name)
    return std::fprintf(stderr, "interface %s is not in the adapter list\n", name), false;
  if (!adapter.Probe()) return std::fprintf(stderr, "the driver does not answer for %s\n", name), false;
  return true;
}

// The frames interface `name` has received by its own count (0 when unreadable).
std::uint64_t InterfaceReceived(const char* name) {
  std::FILE* file = std::fopen((std::string("/sys/class/net/") + name + "/statistics/rx_packets").c_str(), "r");
  if (!file) return 0;
  unsigned long long value = 0;
  if (std::fscanf(file, "%llu", &value) != 1) value = 0;
  std::fclose(file);
  return value;
}

// Writes every page of the buffer's block once, keeping its bytes.
void TouchEveryPage(zx::CaptureBuffer& buffer) {
  vane::WriteEveryPage(buffer.Block(), std::size_t{buffer.Size()} + zx::CaptureBuffer::kHeaderSize);
}

// What every mode needs before it opens an adapter; false (with a message) when that failed.
bool SetUp(const char* socket) {
  ::setenv("VANE_SOCKET", socket, 1);
  zx::SetPrefsStores(zw::SettingsStore::InMemory());
  zx::InitPrefs(zx::EthernetEdition());
  if (!zx::InitTaxons()) return std::fprintf(stderr, "no protocol tree\n"), false;
  zx::InitCaptureSupport();
  return true;
}

std::unique_ptr<zx::FilterPack> AcceptAll() {
  auto all = std::make_unique<zx::FilterPack>();
  all->EmitAccept();
  all->EmitEnd();
  return all;
}

int FirstFrame(const char* socket, const char* name, double timeoutSeconds, std::uint64_t bufferBytes) {
  if (!SetUp(socket)) return 1;
  zx::TAdapterInfo adapter;
  if (!FindAdapter(name, adapter)) return 1;
  zx::CaptureBuffer buffer;
  try {
    buffer.SetBufferSize(bufferBytes);
  } catch (const zx::BufferAllocationError&) {
    return std::fprintf(stderr, "no capture buffer\n"), 1;
  }
  int result = 1;
  {
    zx::TBoard board(adapter);
    board.SetCaptureBuffer(&buffer);
    board.SetFilter(AcceptAll(), 0);
    const auto start = std::chrono::steady_clock::now();
    if (!board.Init()) return std::fprintf(stderr, "the board cannot open %s\n", name), 1;
    board.StartCapture(true);
    if (board.GetState() != zx::kBoardCapturing) return std::fprintf(stderr, "the board does not capture\n"), 1;
    const auto until = start + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < until) {
      if (board.TakePacketsStored() > 0) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("first_frame_ms %.0f\n", took.count());
        result = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (result != 0) std::fprintf(stderr, "no frame within %.0f s\n", timeoutSeconds);
    board.StopCapture();
  }
  zx::ShutdownCaptureSupport();
  return result;
}

int Capture(const char* socket, const char* name, double seconds, unsigned long bufferMiB, bool prefault,
            double startAfter) {
  std::signal(SIGUSR1, EndEarly);
  if (!SetUp(socket)) return 1;

  zx::TAdapterInfo adapter;
  if (!FindAdapter(name, adapter)) return 1;
  // A second handle on the same adapter reads the driver's counters; opened first, so that the
  // adapter's counters start with this run.
  zx::DriverDevice monitor = zx::OpenDriverDevice(name);
  if (!monitor) return std::fprintf(stderr, "cannot open %s: 0x%08X\n", name, zx::TakeDriverError()), 1;

  zx::CaptureBuffer buffer;
  try {
    buffer.SetBufferSize(static_cast<std::uint64_t>(bufferMiB) << 20);
  } catch (const zx::BufferAllocationError&) {
    return std::fprintf(stderr, "no capture buffer of %lu MiB\n", bufferMiB), 1;
  }
  if (prefault) TouchEveryPage(buffer);

  std::uint64_t seen = 0, stored = 0;
  bool late = false;  // the stop did not wait for the receive thread's last requests (counted late)
  double stopMs = 0;  // how long StopCapture took
  std::uint32_t notStored = 0, kernelLost = 0;
  std::uint64_t oversize = 0, missed = 0, fullDropped = 0, beforeStart = 0, receivedAtStop = 0;
  {
    zx::TBoard board(adapter);
    board.SetCaptureBuffer(&buffer);
    board.SetFilter(AcceptAll(), 0);
    if (startAfter > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(startAfter));
      std::printf("backed_at_start_mb %.0f\n", static_cast<double>(buffer.BackedBytes()) / (1 << 20));
    }
    std::printf("starting\n");
    std::fflush(stdout);
    if (!board.Init()) return std::fprintf(stderr, "the board cannot open %s\n", name), 1;
    board.StartCapture(true);
    if (board.GetState() != zx::kBoardCapturing) return std::fprintf(stderr, "the board does not capture\n"), 1;
    // The capture starts on the receive channel's thread: ready once the adapter gives frames.
    for (int i = 0; i < 30000 && !board.ChannelRunning() && board.ChannelRefusedAt() == zx::ChannelStage::None; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!board.ChannelRunning())
      return std::fprintf(stderr, "the capture did not start: 0x%08X\n", board.ChannelEndedBecause()), 1;
    std::printf("ready\n");
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The receive thread's minor page faults from its first frame on, then at each poll (ten a second).
    std::vector<std::uint64_t> faults;
    // The first sample as soon as the first frame is stored, within a millisecond.
    while (std::chrono::steady_clock::now() < until && !gEndEarly && board.ReceiveThreadId() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const pid_t reader = board.ReceiveThreadId(); reader != 0) faults.push_back(MinorFaults(reader));
    while (std::chrono::steady_clock::now() < until && !gEndEarly) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (const pid_t reader = board.ReceiveThreadId(); reader != 0) faults.push_back(MinorFaults(reader));
      seen += board.TakePacketsSeen();
      stored += board.TakePacketsStored();
      board.TakeBytesSeen();
      board.TakeBytesStored();
      missed += board.TakeFramesMissed();
      fullDropped += board.TakeFullDropped();
      beforeStart += board.TakeLostBeforeStart();
    }
    const Growth receiveFaults = GrowthOf(faults, 10);
    std::printf("receive_faults %llu worst_second %llu\n", static_cast<unsigned long long>(receiveFaults.whole),
                static_cast<unsigned long long>(receiveFaults.worstWindow));
    // Read while the board still holds the adapter open.
    notStored = QueryDriverCounter(monitor.get(), vane::kOidVaneNotStored);
    kernelLost = QueryDriverCounter(monitor.get(), vane::kOidVaneLostBelow);
    receivedAtStop = InterfaceReceived(name);
    const auto stopAsked = std::chrono::steady_clock::now();
    board.StopCapture();
    stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopAsked).count();
    late = board.CountingLate();
    // A count that comes after the stop (a reader behind the stream, a stalled vaned) is waited for.
    for (int i = 0; i < 3000 && board.CountingLate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen += board.TakePacketsSeen();
    stored += board.TakePacketsStored();
    oversize = board.OversizeDropped();
    missed += board.TakeFramesMissed();
    fullDropped += board.TakeFullDropped();
    beforeStart += board.TakeLostBeforeStart();
  }
  zx::CloseDriverDevice(monitor);

  std::uint64_t received = 0, bytes = 0;
  // The sequence numbers of the ICMP echo requests stored (a ping's), in the order stored: the
  // first, the last, and how many between them are not there.
  std::uint64_t echoes = 0;
  std::uint16_t firstEcho = 0, lastEcho = 0;
  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    const zx::PacketRecord* record = buffer.GetRecord(i);
    std::uint16_t type = 0;
    if (!record || !record->Data().TryBE16(12, type)) continue;
    // Only the test frames count (the link also carries the kernel's own few frames).
    if (type == kTestType) {
      ++received;
      bytes += record->length;
    }
    std::uint8_t versionAndLength = 0, protocol = 0, icmpType = 0;
    std::uint16_t sequence = 0;
    const zw::ByteView data = record->Data();
    if (type == 0x0800 && data.TryU8(14, versionAndLength) && data.TryU8(23, protocol) && protocol == 1) {
      const std::size_t icmp = 14 + std::size_t{versionAndLength & 0x0Fu} * 4;
      if (data.TryU8(icmp, icmpType) && icmpType == 8 && data.TryBE16(icmp + 6, sequence)) {
        if (echoes++ == 0) firstEcho = sequence;
        lastEcho = sequence;
      }
    }
  }
  const std::uint64_t echoSpan = echoes == 0 ? 0 : static_cast<std::uint16_t>(lastEcho - firstEcho) + 1u;
  std::printf("received %llu bytes %llu ring_dropped - not_stored %u kernel_lost %u seen %llu stored %llu "
              "buffer_full %d oversize %llu missed %llu full_dropped %llu before_start %llu rx_at_stop %llu "
              "echo_stored %llu echo_first %u echo_last %u echo_gaps %llu stop_ms %.0f late %d\n",
              static_cast<unsigned long long>(received), static_cast<unsigned long long>(bytes), notStored, kernelLost,
              static_cast<unsigned long long>(seen), static_cast<unsigned long long>(stored),
              buffer.FreeSpace() == 0 ? 1 : 0, static_cast<unsigned long long>(oversize),
              static_cast<unsigned long long>(missed), static_cast<unsigned long long>(fullDropped),
              static_cast<unsigned long long>(beforeStart), static_cast<unsigned long long>(receivedAtStop),
              static_cast<unsigned long long>(echoes), unsigned{firstEcho}, unsigned{lastEcho},
              static_cast<unsigned long long>(echoSpan > echoes ? echoSpan - echoes : 0), stopMs, late ? 1 : 0);
  zx::ShutdownCaptureSupport();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string option = argc == 7 ? argv[6] : "";
  const bool prefault = option == "prefault";
  const double startAfter = option.rfind("after=", 0) == 0 ? std::atof(option.c_str() + 6) : 0.0;
  if (mode == "capture" && (argc == 5 || argc == 6 || prefault || startAfter > 0)) {
    const double seconds = std::atof(argv[4]);
    const unsigned long mib = argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 1024;
    if (seconds <= 0 || mib == 0 || mib > 4095) return std::fprintf(stderr, "SECONDS must be above 0, BUFFER_MIB 1..4095\n"), 2;
    return Capture(argv[2], argv[3], seconds, mib, prefault, startAfter);
  }
  if (mode == "first-frame" && argc >= 4 && argc <= 6) {
    const double timeout = argc >= 5 ? std::atof(argv[4]) : 30.0;
    const unsigned long kb = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 65536;
    if (timeout <= 0 || kb == 0 || kb > 4194303) return std::fprintf(stderr, "TIMEOUT_SECONDS must be above 0, BUFFER_KB 1..4194303\n"), 2;
    return FirstFrame(argv[2], argv[3], timeout, std::uint64_t{kb} << 10);
  }
  std::fprintf(stderr,
               "usage: zx_board_probe capture SOCKET ADAPTER SECONDS [BUFFER_MIB [prefault|after=S]]\n"
               "       zx_board_probe first-frame SOCKET ADAPTER [TIMEOUT_SECONDS [BUFFER_KB]]\n");
  return 2;
}
