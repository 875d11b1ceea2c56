#pragma once
// CKSM: checks one checksum of the packet being decoded and, when the stored checksum is wrong,
// writes the line's label and the value the field should hold ("0x%4.4x"). A correct checksum,
// a stored 0 (none sent) and a frame the check does not apply to write nothing.
//
//   value 1  the AppleTalk DDP checksum (packet not sliced; the packet length)
//   value 2  the IPv4 header checksum (the captured length)
//   value 3  the ICMP, IGMP, TCP or UDP checksum of an unfragmented IPv4 datagram (packet not
//            sliced; the packet length)
//
// Value 3 on a live frame with the checksum mark (its sender's adapter makes the transport sum
// after the frame was taken) writes kChecksumOffloaded in place of the label and value.
//
// The frame bytes of the record are checked directly (Checksums.h) with the edition's framing;
// the read position, the registers and the condition flag are left alone.
#include <string>
#include <string_view>

#include "analyzer/decode/dcOp.h"

namespace zx {

inline constexpr std::string_view kChecksumOffloaded = "checksum offloaded";

class dcOpCKSM final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

}  // namespace zx
