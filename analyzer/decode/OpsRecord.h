#pragma once
// Decode operations for time values, hexadecimal dumps, text lines of line-oriented protocols
// and the fields of the packet record that are not frame bytes.
//
//   TIME  a 32-bit time: 1 seconds since 2000, 2 milliseconds since midnight, 3 seconds since
//         1970 (bit 30 of the value: little-endian field); read before the label
//   DUMP  lines of 16 bytes, the character column then the hexadecimal bytes; value 1 leaves
//         the frame check sequence out; gIndex names a register that limits the count
//   FTPL  measures one protocol text line (value 0 up to a blank, 1 a line, 2 Telnet with its
//         doubled 0xFF, 4 a line without passing a leading blank) and shows it through a DUMP
//         of g[31] bytes; register 16, when positive, caps every line
//   PRV1  time and date of the record    PRV2/PRV3  flags bytes     PRV4  packet length
//   PRV5  slice length (nothing when 0)  PRV6  the type/length word (Ethernet edition only)
//   PRV7  next decoder := label when flags2 has 0x10
//   PRV8  trigger or filter name of the packet's filter result
//
// Filter names come from outside the scripts and are escaped in rich text.
#include <cstdint>
#include <string>

#include "analyzer/decode/dcOp.h"

namespace zx {

// Each operation is one stateless shared instance registered under its mnemonic.
class dcOpTIME final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDUMP final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpFTPL final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV1 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV2 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV3 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV4 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV5 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV6 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV7 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPRV8 final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

// The 24-character date text of a time in seconds since 1970, in local time:
// "Sat Jan 01 12:00:00 2000". Empty when the C library cannot convert the time.
std::string DecodeDateText(std::int64_t seconds);

}  // namespace zx
