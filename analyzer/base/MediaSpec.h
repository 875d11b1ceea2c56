#pragma once
// Address and protocol values. Every network address and protocol identifier the analyzer
// shows, compares, stores in a filter or names in the name table is a small value of the family
// rooted at MediaSpec: a fixed number of components (bytes, or 16-bit parts for AppleTalk,
// DECnet and the protocol-tree id) plus a mask whose bit i says that component i is specified;
// an unspecified component is a wildcard, written "*".
//
// The family gives one interface for cloning, comparing, hashing, parsing from text, printing
// as text and reaching the raw bytes, so that filters, the filter compiler, the name table,
// packets and the validators never switch on the concrete class.
//
// Text forms (all components specified):
//   EtherAddr, TokenAddr  08:00:2b:10:76:40        IPAddr     10.1.2.3
//   ATAddr                1000.255 (net.node)      DECAddr    17.381 (area.node)
//   EtherProto            08-00                    LsapProto  0xe0
//   SnapProto             08-00-07-80-9b           TaxonProto 1234
// The filter file keeps the raw form of WriteHex: the raw bytes in hexadecimal, trailing zero
// bytes dropped (one kept), "/", and the mask with its bit order reversed: 10.0.0.0 is "0a/f0".

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analyzer/base/TaxonId.h"
#include "analyzer/base/TextCursor.h"
#include "platform/ByteView.h"

namespace zx {

// The concrete class of a value; the numbers are stored (name table, filter editor choices).
enum MediaSpecKind : int {
  kMediaEtherProto = 0,
  kMediaLsapProto = 1,
  kMediaSnapProto = 2,
  kMediaEtherAddr = 3,
  kMediaATAddr = 4,
  kMediaIPAddr = 5,
  kMediaDECAddr = 6,
  kMediaTaxonProto = 7,
  kMediaTokenAddr = 8,
};

// The component flags that select every component when a value is written.
inline constexpr unsigned kAllComponents = 255;

class MediaSpec {
 public:
  virtual ~MediaSpec() = default;

  // A new value of the same class with the same fields and mask.
  virtual std::unique_ptr<MediaSpec> Clone() const = 0;
  // Sets the fields from raw bytes laid out as GetByte gives them; bytes the span does not
  // hold count as 0 (an empty span sets every field to 0). The mask is not changed.
  virtual void SetBytes(std::span<const std::uint8_t> raw) = 0;
  virtual int GetComponent(int i) const = 0;
  virtual int ComponentCount() const = 0;
  virtual MediaSpecKind TypeCode() const = 0;
  // The kind keyword ("Ethernet", "IP", ...), also the name file's kind column.
  virtual std::string_view KindName() const = 0;
  // The short prefix display code puts before the value's text ("IP-", "ETHER-", or empty).
  virtual std::string_view TextPrefix() const = 0;
  // Parses the value from text; clears the mask first and sets the bit of every component
  // read. Never reports an error: the validators judge typed text.
  virtual void Read(TextCursor& in) = 0;
  // Appends the value's text; bit i of `flags` selects component i (AppleTalk and DECnet: bit 1
  // the first part, bit 0 the second). The program always passes kAllComponents.
  virtual void Write(std::string& out, unsigned flags) const = 0;
  // The class code of the filter file's address and protocol clauses.
  virtual int Category() const = 0;
  virtual int ByteCount() const { return ComponentCount(); }
  virtual std::uint8_t GetByte(int i) const = 0;

  std::uint8_t Mask() const noexcept { return mask; }
  void SetMask(std::uint8_t value) noexcept { mask = value; }
  bool IsComponentSpecified(int i) const noexcept { return i >= 0 && i < 8 && (mask >> i & 1u) != 0; }
  void SetComponentSpecified(int i, bool on) noexcept;
  // GetComponent(i) when component i is specified, else 0.
  int GetMaskedComponent(int i) const;
  // Unsigned sum of the specified components (the name table's dictionary hash).
  unsigned Hash() const;
  // Same kind, same component count, same mask and equal specified components.
  bool IsEqual(const MediaSpec& other) const;
  // Order by kind, then component by component (an unspecified component counts as 0), then
  // fewer components first. Values differing only in wildcards over zeros are not ordered.
  bool IsLess(const MediaSpec& other) const;
  // Appends the filter file's raw form, e.g. "08002b/fc".
  void WriteHex(std::string& out) const;

  // Bit i set: component i is specified.
  std::uint8_t mask = 0;

 protected:
  MediaSpec() = default;
  MediaSpec(const MediaSpec&) = default;
  MediaSpec& operator=(const MediaSpec&) = default;
};

// Addresses and protocol identifiers; abstract, they add nothing.
class AddrSpec : public MediaSpec {};
class ProtocolSpec : public MediaSpec {};

// Six bytes in wire order (Ethernet and Token Ring station addresses).
class StationAddr : public AddrSpec {
 public:
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;
  int ComponentCount() const override { return 6; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  std::uint8_t GetByte(int i) const override;
  std::string_view TextPrefix() const override { return {}; }
  // Reads six bytes at `pos` of a packet and moves `pos` past them; bytes the packet does not
  // hold read as 0. The mask is not changed.
  void ReadBytes(zw::ByteView packet, std::size_t& pos);

  std::uint8_t bytes[6] = {};
};

class EtherAddr final : public StationAddr {
 public:
  explicit EtherAddr(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  MediaSpecKind TypeCode() const override { return kMediaEtherAddr; }
  std::string_view KindName() const override { return "Ethernet"; }
  int Category() const override { return 10; }
};

class TokenAddr final : public StationAddr {
 public:
  explicit TokenAddr(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  MediaSpecKind TypeCode() const override { return kMediaTokenAddr; }
  std::string_view KindName() const override { return "TokenRing"; }
  int Category() const override { return 11; }
};

class IPAddr final : public AddrSpec {
 public:
  explicit IPAddr(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;
  int ComponentCount() const override { return 4; }
  MediaSpecKind TypeCode() const override { return kMediaIPAddr; }
  std::string_view KindName() const override { return "IP"; }
  std::string_view TextPrefix() const override { return "IP-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 21; }
  std::uint8_t GetByte(int i) const override;
  void ReadBytes(zw::ByteView packet, std::size_t& pos);

  std::uint8_t bytes[4] = {};  // network order
};

class ATAddr final : public AddrSpec {
 public:
  explicit ATAddr(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  // Net from the big-endian word `net` points at (0 when null), node from `node` (0 when null).
  static ATAddr ATAddrFromNetNode(const std::uint8_t* node, const std::uint8_t* net, std::uint8_t mask);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;  // 0 net, any other i node
  int ComponentCount() const override { return 2; }
  int ByteCount() const override { return 3; }
  MediaSpecKind TypeCode() const override { return kMediaATAddr; }
  std::string_view KindName() const override { return "AppleTalk"; }
  std::string_view TextPrefix() const override { return "AT-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 20; }
  std::uint8_t GetByte(int i) const override;  // 0 net high, 1 net low, 2 and above node
  // Node = the byte at `pos`; then, unless `netOffset` is -1 (net 0), net = the big-endian word
  // `netOffset` bytes after the node byte. `pos` ends just after the node byte. Missing bytes
  // read as 0.
  void ReadFromPacket(zw::ByteView packet, std::size_t& pos, int netOffset);

  std::uint16_t net = 0;
  std::uint8_t node = 0;
};

class DECAddr final : public AddrSpec {
 public:
  explicit DECAddr(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  // The little-endian word area * 1024 + node: area = bits 10-15, node = bits 0-9.
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;  // 0 area, any other i node
  int ComponentCount() const override { return 2; }
  MediaSpecKind TypeCode() const override { return kMediaDECAddr; }
  std::string_view KindName() const override { return "DECnet"; }
  std::string_view TextPrefix() const override { return "DEC-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 22; }
  // 0: node bits 0-7; 1: area * 4 + node bits 8-9 (8 bits kept); any other i: 0.
  std::uint8_t GetByte(int i) const override;

  std::uint16_t area = 0;
  std::uint16_t node = 0;
};

class EtherProto final : public ProtocolSpec {
 public:
  explicit EtherProto(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;
  int ComponentCount() const override { return 2; }
  MediaSpecKind TypeCode() const override { return kMediaEtherProto; }
  std::string_view KindName() const override { return "EtherProto"; }
  std::string_view TextPrefix() const override { return "ETHER-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 1; }
  std::uint8_t GetByte(int i) const override;
  void ReadBytes(zw::ByteView packet, std::size_t& pos);

  std::uint8_t bytes[2] = {};  // the type field in wire order
};

class LsapProto final : public ProtocolSpec {
 public:
  explicit LsapProto(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;
  int ComponentCount() const override { return 1; }
  MediaSpecKind TypeCode() const override { return kMediaLsapProto; }
  std::string_view KindName() const override { return "LSAP"; }
  std::string_view TextPrefix() const override { return "LSAP-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 2; }
  std::uint8_t GetByte(int i) const override;
  void ReadBytes(zw::ByteView packet, std::size_t& pos);

  std::uint8_t sap = 0;
};

class SnapProto final : public ProtocolSpec {
 public:
  explicit SnapProto(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;
  int GetComponent(int i) const override;
  int ComponentCount() const override { return 5; }
  MediaSpecKind TypeCode() const override { return kMediaSnapProto; }
  std::string_view KindName() const override { return "SNAP"; }
  std::string_view TextPrefix() const override { return "SNAP-"; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 3; }
  std::uint8_t GetByte(int i) const override;
  void ReadBytes(zw::ByteView packet, std::size_t& pos);

  std::uint8_t bytes[5] = {};  // organisation code, then type, in wire order
};

class TaxonProto final : public ProtocolSpec {
 public:
  explicit TaxonProto(std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);
  static TaxonProto FromId(TaxonId id, std::uint8_t mask = 0x03);
  std::unique_ptr<MediaSpec> Clone() const override;
  void SetBytes(std::span<const std::uint8_t> raw) override;  // low byte first
  int GetComponent(int i) const override;  // GetByte(i)
  int ComponentCount() const override { return 2; }
  MediaSpecKind TypeCode() const override { return kMediaTaxonProto; }
  std::string_view KindName() const override { return "Taxon"; }
  std::string_view TextPrefix() const override { return {}; }
  void Read(TextCursor& in) override;
  void Write(std::string& out, unsigned flags) const override;
  int Category() const override { return 9; }
  std::uint8_t GetByte(int i) const override;  // i < 0 as 0, i > 1 as 1

  TaxonId id = kNoTaxon;
};

// A new value of `kind` from raw bytes and a mask; null for a number that names no kind.
std::unique_ptr<MediaSpec> NewMediaSpec(int kind, std::span<const std::uint8_t> raw = {}, std::uint8_t mask = 0);

// Stream-style text reading and writing of any value; all text output of values goes through
// FormatMediaSpec (every component selected).
void ParseMediaSpec(TextCursor& in, MediaSpec& value);
void FormatMediaSpec(std::string& out, const MediaSpec& value);
std::string FormatMediaSpec(const MediaSpec& value);

// Component readers shared by every Read. Each returns the value, -1 for a wildcard "*" and -2
// for an error (nothing is consumed then, not even white space, separator or prefix). The hex
// reader takes at most two digits ("0800" is two components); the decimal reader takes all its
// digits, and a number beyond an int fails the cursor as a stream extraction would.
inline constexpr int kComponentWildcard = -1;
inline constexpr int kComponentError = -2;
int ReadHexComponent(TextCursor& in);
int ReadDecimalComponent(TextCursor& in);
void SkipHexPrefix(TextCursor& in);
bool IsComponentSeparator(int c);

}  // namespace zx
