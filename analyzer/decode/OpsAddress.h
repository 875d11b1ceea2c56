#pragma once
// The address and protocol operations of the decode scripts: network and hardware addresses and
// protocol values shown with the names the global name table gives them, IPv6 addresses and
// AppleTalk addresses. Each follows the display sequence (label, value placement, read, format).
//
//   IPLG  4 bytes, an IP address          ETHR  6 bytes, an Ethernet address
//   TRNG  6 bytes, a Token Ring address (value exactly 1: bit 7 of the first byte cleared)
//         For these three, value bit 30 leaves out the address (the name alone, the address
//         when there is no name) and bit 31 leaves out the name. Bytes missing at the end of
//         the data read as 0.
//   IPV6  eight 16-bit words, four lowercase hex digits each, joined by ":" (not shortened)
//   ATLG  4 bytes: one passed over, the network (big-endian), the node; "net.node", then two
//         blanks and the name when there is one
//   AT03  3 bytes: network, node; shown as ATLG
//   AT01  1 byte, the node, shown in decimal; the network comes from earlier bytes without
//         moving the read position: value & 3 = 1 the word 4 bytes before the node, 2 the word
//         3 bytes before it, otherwise 0 (also 0 when that word would lie before the data).
//         Value bit 31 clear: a blank and the name of (network, node) when there is one.
//   PRTO  by value: 2 one byte (an LSAP, stored), 3 five bytes (a SNAP id; its last four
//         bytes stored big-endian), 9 nothing, any other two bytes (an Ethernet type, stored
//         big-endian); the value's text, then two blanks and the name when there is one. Sets
//         the condition flag to whether a name was found (false for 9).
// Single bytes that are missing read as 0xFF. Names are escaped in rich text.
#include "analyzer/decode/dcOp.h"

namespace zx {

#define ZX_ADDRESS_OP(name)                                                      \
  class name final : public dcOp {                                               \
   public:                                                                       \
    void execute(dcData& line, Packet& packet, std::string& out) const override; \
  }

ZX_ADDRESS_OP(dcOpIPLG);
ZX_ADDRESS_OP(dcOpIPV6);
ZX_ADDRESS_OP(dcOpETHR);
ZX_ADDRESS_OP(dcOpTRNG);
ZX_ADDRESS_OP(dcOpATLG);
ZX_ADDRESS_OP(dcOpAT03);
ZX_ADDRESS_OP(dcOpAT01);
ZX_ADDRESS_OP(dcOpPRTO);

#undef ZX_ADDRESS_OP

}  // namespace zx
