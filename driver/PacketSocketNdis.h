#pragma once
// The NDIS back end over Linux interfaces: each open adapter is an AF_PACKET socket with a
// TPACKET_V3 ring mapped from the kernel (frames come with the kernel's time stamps; the ring is
// made when frames are first wanted), a second packet socket for sending, and the interface's
// facts from sysfs and ioctls.
//
// A capture takes frames at once: it starts on a small ring, written and bound in a few
// milliseconds, while the full ring (239 MiB at 10 Gb/s, which takes the kernel and this process
// up to seconds to make and write on a busy host) is made beside it. Both sockets stand in one
// fanout group whose program hands each frame to exactly one of them; once the full ring is
// ready the program turns every later frame to it, the small ring is drained to its last frame
// and let go, and the receive thread goes on with the full ring: no frame is lost or taken twice
// at the change, and the order stays.
//
// Once no handle wants frames the rings stay a while, idle, for the next capture to take over
// (Options::idleRingMs).
//
// While an adapter receives (from the first packet filter that wants frames until close) its
// receive offloads (GRO, LRO) and segmentation offloads (TSO, GSO) are turned off where the
// interface allows it, so that frames arrive as they were on the wire; the settings are put
// back at close. Frames that still come as super-frames (a veth whose peer keeps its offloads
// hands them over whole) are cut into the frames the wire carries, by the kind and segment
// size the socket gives with each (see Segmenter.h). On the loopback each frame is taken once (the incoming copy), as tcpdump
// takes it; other interfaces also give the frames this host sends. Frames the kernel still loses (its socket
// ring overflowed, or a frame did not fit a block) are reported to the driver and counted as the
// frames the wire carried: a super-frame cut short by its segments, and the super-frames the
// kernel dropped by their bytes (the interface's byte counters less what the socket was handed,
// reckoned once the ring has caught up) at the segment size seen.

#include <cstdint>
#include <string>

#include "driver/Ndis.h"

namespace vane::ndis {

class PacketSocketNdis : public Ndis {
 public:
  struct Options {
    // The kernel's ring: at least 64 blocks of 1 MiB. A block holds the largest frame the
    // offloads can still make, and is handed over when full or at the latest after its retire
    // time (retireMs, or longer for a ring of few blocks: see trickleSpanMs), so even at low
    // rates the ring spans 2 s of traffic. On a fast link the ring
    // takes more blocks, enough for spanMs of the link's full rate (at most maxBlockCount):
    // 64 MiB last about 50 ms at 10 Gb/s, and the thread that empties the ring can be held up
    // longer than that on a busy host (then the kernel drops frames). A ring the kernel refuses
    // at that size is made at blockCount blocks.
    std::uint32_t blockSize = 1u << 20;
    std::uint32_t blockCount = 64;
    std::uint32_t retireMs = 20;
    std::uint32_t spanMs = 200;
    std::uint32_t maxBlockCount = 512;
    // At a trickle the kernel hands each block over at its retire time with a few frames in it,
    // so a ring holds its block count times the retire time, whatever its size. Every ring holds at
    // least trickleSpanMs so: its blocks retire after trickleSpanMs / its block count when that is
    // longer than retireMs (a ring of 64 blocks after 32 ms, the first ring's included). dumpcap's
    // default buffer holds 2 s at a trickle (8 blocks retired every 250 ms), so a capture rides out
    // a stall of its reader as long as dumpcap does. 0: retireMs for every ring.
    std::uint32_t trickleSpanMs = 2000;
    // The ring a capture starts on while the full ring is made: small (made and written in a
    // few milliseconds on a busy host, where the first touch of a page is dear) and of small
    // blocks, each still holding the largest frame (a super-frame of 64 KiB), yet holding at
    // least what dumpcap's default buffer (2 MiB) holds: 64 blocks of 128 KiB hold 64
    // super-frames or about 5,000 full-size frames, and at a trickle 2 s (trickleSpanMs), while
    // the full ring is made (a second or two of work on a busy host, done ahead of ordinary work).
    // Its blocks are many so that each is handed over soon: the capture's first frames come at
    // a trickle as a rule, and wait in their block until its retire time (32 ms here; 16 blocks
    // would hold them up to 125 ms).
    // None (0, or a first ring no smaller than the full one): the full ring at once, before any
    // frame is taken.
    std::uint32_t firstBlockSize = 128u << 10;
    std::uint32_t firstBlockCount = 64;
    // Once no handle wants frames the kernel's ring (both rings while the full one is made) is
    // kept this long, idle, for the next capture on the adapter to take over: a user who stops
    // and starts captures in a loop neither makes nor lets go of a ring each time (each takes the
    // kernel up to a second on a busy host, while every other capture's filter change on the
    // adapter waits for it). An idle ring takes no frame to anyone; it is let go after this long,
    // at the adapter's close, when the next capture books a ring of another size (it is made
    // anew), or at once when its memory is needed for another ring
    // (Binding::LetIdleKernelRingGo). 0: let go as soon as no handle wants frames.
    std::uint32_t idleRingMs = 3000;
    bool disableOffloads = true;
    std::string sysfsRoot = "/sys/class/net";
  };
  PacketSocketNdis();
  explicit PacketSocketNdis(Options options);

  // The number of blocks of the kernel's ring for a link of `mbps` Mb/s (0 or less: unknown).
  static std::uint32_t RingBlocks(const Options& options, std::int64_t mbps);
  // The retire time of the blocks of a ring of `blocks` blocks (see trickleSpanMs).
  static std::uint32_t RetireMs(const Options& options, std::uint32_t blocks);

  NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected, void* context,
                         std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) override;

 private:
  Options options_;
};

}  // namespace vane::ndis
