#pragma once
// The NDIS back end over Linux interfaces: each open adapter is an AF_PACKET socket with a
// TPACKET_V3 ring mapped from the kernel (frames come with the kernel's time stamps), a
// second packet socket for sending, and the interface's facts from sysfs and ioctls.
//
// While an adapter receives (from the first packet filter that wants frames until close) its
// receive offloads (GRO, LRO) and segmentation offloads (TSO, GSO) are turned off where the
// interface allows it, so that frames arrive as they were on the wire; the settings are put
// back at close. On the loopback each frame is taken once (the incoming copy), as tcpdump
// takes it; other interfaces also give the frames this host sends. Frames the kernel still loses (its socket
// ring overflowed, or a frame did not fit a block) are reported to the driver and counted.

#include <cstdint>
#include <string>

#include "driver/Ndis.h"

namespace vane::ndis {

class PacketSocketNdis : public Ndis {
 public:
  struct Options {
    // The kernel's ring: 64 blocks of 1 MiB. A block holds the largest frame the offloads
    // can still make, and is handed over when full or at the latest after retireMs, so even
    // at low rates the ring spans more than a second of traffic.
    std::uint32_t blockSize = 1u << 20;
    std::uint32_t blockCount = 64;
    std::uint32_t retireMs = 20;
    bool disableOffloads = true;
    std::string sysfsRoot = "/sys/class/net";
  };
  PacketSocketNdis();
  explicit PacketSocketNdis(Options options);

  NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected, void* context,
                         std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) override;

 private:
  Options options_;
};

}  // namespace vane::ndis
