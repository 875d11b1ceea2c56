// A small capture client of vaned for measurements:
//   vane_probe write-pcap FILE COUNT SIZE     a pcap of COUNT test frames of SIZE bytes
//   vane_probe capture SOCKET ADAPTER SECONDS [RING_MIB]
//       captures through vaned for SECONDS and prints what arrived and what was lost

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "driver/client/DeviceHandle.h"
#include "driver/client/ReceiveRing.h"
#include "platform/TraceFile.h"

namespace {

int WritePcapFile(const char* file, unsigned long count, unsigned long size) {
  if (size < 14 || size > 9000) return std::fprintf(stderr, "size must be 14..9000\n"), 2;
  zw::Trace trace;
  trace.linkType = zw::kLinkTypeEthernet;
  for (unsigned long i = 0; i < count; ++i) {
    zw::TraceFrame f;
    f.timeNs = i * 1000;
    f.bytes.assign(size, static_cast<std::uint8_t>(i));
    const std::uint8_t header[14] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xB5};
    std::copy(std::begin(header), std::end(header), f.bytes.begin());
    trace.frames.push_back(std::move(f));
  }
  auto bytes = zw::WritePcap(trace);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}

int Capture(const char* socket, const char* adapter, double seconds, unsigned long ringMiB) {
  std::uint32_t status = 0;
  auto h = vane::SocketDeviceHandle::Connect(socket, status);
  if (!h) return std::fprintf(stderr, "cannot connect to vaned: 0x%08X\n", status), 1;
  if ((status = h->OpenAdapter(adapter)) != vane::kStatusSuccess || (status = h->AttachAdapter(adapter)) != vane::kStatusSuccess)
    return std::fprintf(stderr, "cannot open %s: 0x%08X\n", adapter, status), 1;
  std::unique_ptr<vane::SharedRing> ring;
  if ((status = h->MapRing(static_cast<std::uint32_t>(ringMiB << 20), ring)) != vane::kStatusSuccess)
    return std::fprintf(stderr, "no ring: 0x%08X\n", status), 1;
  std::uint8_t filter[4] = {0x21, 0, 0, 0};
  auto set = vane::MakeOidRequest(vane::kRequestSetInformation, vane::kOidGenCurrentPacketFilter, 4, filter);
  h->Request(vane::kIoctlAdapterRequest, set);
  std::printf("ready\n");
  std::fflush(stdout);
  vane::RingReader reader(*ring);
  std::uint64_t received = 0, bytes = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    reader.Wait(50);
    reader.Drain([&](const vane::RingFrame& f) {
      // Only the test frames count (the link also carries the kernel's own few frames).
      if (f.bytes.size() >= 14 && f.bytes[12] == 0x88 && f.bytes[13] == 0xB5) {
        ++received;
        bytes += f.bytes.size();
      }
    });
  }
  auto lost = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneLostBelow, 4);
  h->Request(vane::kIoctlDriverRequest, lost);
  auto notStored = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneNotStored, 4);
  h->Request(vane::kIoctlDriverRequest, notStored);
  std::printf("received %llu bytes %llu ring_dropped %llu not_stored %u kernel_lost %u\n",
              static_cast<unsigned long long>(received), static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(ring->FramesDropped()), vane::LoadLE32(notStored.data),
              vane::LoadLE32(lost.data));
  h->UnmapRing();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-pcap" && argc == 5) return WritePcapFile(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
  if (mode == "capture" && (argc == 5 || argc == 6))
    return Capture(argv[2], argv[3], std::atof(argv[4]), argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 16);
  std::fprintf(stderr, "usage: vane_probe write-pcap FILE COUNT SIZE | capture SOCKET ADAPTER SECONDS [RING_MIB]\n");
  return 2;
}
