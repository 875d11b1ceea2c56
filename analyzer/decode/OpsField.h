#pragma once
// The field display operations of the decode scripts: one field of the packet, or one register,
// as text. Numbers of 1-16 bits, bytes, words and longs in hexadecimal, decimal or binary; a
// register's contents; runs of bytes in hexadecimal, as characters or as EBCDIC characters;
// length-prefixed and zero-terminated strings, three-character codes and NetBIOS names; and the
// operations that write only the line's label or a line break.
//
// The display sequence: the label (EmitLabel), the value placement (EmitDataPrefix), then the
// field is read at the read position, stored in g[gIndex] where the operation stores, formatted
// and appended. DBYT alone reads before writing its label (which shows in the ShowOffsets
// annotation of the next line break).
//
// Flags of the line's value: bit 31 drops the "0x"/"%" prefix on hexadecimal/binary forms,
// shows decimal forms signed, and clears bit 7 of every character of CHR#, EBC#, PSTR and CSTR;
// bit 30 reads HWRD, DWRD, HLNG and DLNG little-endian; bit 15 drops HEX#'s "0x".
//
// Reading past the captured bytes puts the packet stream in error (the running decoder then
// ends after this operation); the operation still shows what it read: -1 for a byte (shown as
// "." by the character forms), 0xFFFF for a word that lacks a byte, one bits for bits.
//
// Counts that come from a register are bounded: CHR# and EBC# show at most kMaxFieldCount
// characters (one per byte read, "." past the end), and BBIT reads at most kMaxFieldCount bits
// and no further than the one byte of one bits that follows the captured data.
#include <cstdint>
#include <string>

#include "analyzer/decode/dcOp.h"

namespace zx {

// The largest count a character run or a bit run takes (the largest packet record).
inline constexpr std::int32_t kMaxFieldCount = 65535;

// Each operation is one stateless shared instance registered under its mnemonic.
class dcOpHBIT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDBIT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpBBIT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpHBYT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDBYT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpBBYT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpHWRD final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDWRD final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpBWRD final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpHLNG final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDLNG final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpBLNG final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpHGLB final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpDGLB final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpBGLB final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpHEX_ final : public dcOp {  // HEX#
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpCHR_ final : public dcOp {  // CHR#
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpEBC_ final : public dcOp {  // EBC#
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPSTR final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpCSTR final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpOSTP final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpNBNM final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpLABL final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpCRLF final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

class dcOpPORT final : public dcOp {
 public:
  void execute(dcData& line, Packet& packet, std::string& out) const override;
};

}  // namespace zx
