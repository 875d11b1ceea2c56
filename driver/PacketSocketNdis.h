#pragma once
// The NDIS back end over Linux interfaces: each open adapter is an AF_PACKET socket with a
// TPACKET_V3 ring mapped from the kernel (frames come with the kernel's time stamps; the ring is
// made when frames are first wanted), a second packet socket for sending, and the interface's
// facts from sysfs and ioctls.
//
// While an adapter receives (from the first packet filter that wants frames until close) its
// receive offloads (GRO, LRO) and segmentation offloads (TSO, GSO) are turned off where the
// interface allows it, so that frames arrive as they were on the wire; the settings are put
// back at close. Frames that still come as super-frames (a veth whose peer keeps its offloads
// hands them over whole) are cut into the frames the wire carries, by the kind and segment
// size the socket gives with each (see Segmenter.h). On the loopback each frame is taken once (the incoming copy), as tcpdump
// takes it; other interfaces also give the frames this host sends. Frames the kernel still loses (its socket
// ring overflowed, or a frame did not fit a block) are reported to the driver and counted.

#include <cstdint>
#include <string>

#include "driver/Ndis.h"

namespace vane::ndis {

class PacketSocketNdis : public Ndis {
 public:
  struct Options {
    // The kernel's ring: at least 64 blocks of 1 MiB. A block holds the largest frame the
    // offloads can still make, and is handed over when full or at the latest after retireMs, so
    // even at low rates the ring spans more than a second of traffic. On a fast link the ring
    // takes more blocks, enough for spanMs of the link's full rate (at most maxBlockCount):
    // 64 MiB last about 50 ms at 10 Gb/s, and the thread that empties the ring can be held up
    // longer than that on a busy host (then the kernel drops frames). A ring the kernel refuses
    // at that size is made at blockCount blocks.
    std::uint32_t blockSize = 1u << 20;
    std::uint32_t blockCount = 64;
    std::uint32_t retireMs = 20;
    std::uint32_t spanMs = 200;
    std::uint32_t maxBlockCount = 512;
    bool disableOffloads = true;
    std::string sysfsRoot = "/sys/class/net";
  };
  PacketSocketNdis();
  explicit PacketSocketNdis(Options options);

  // The number of blocks of the kernel's ring for a link of `mbps` Mb/s (0 or less: unknown).
  static std::uint32_t RingBlocks(const Options& options, std::int64_t mbps);

  NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected, void* context,
                         std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) override;

 private:
  Options options_;
};

}  // namespace vane::ndis
