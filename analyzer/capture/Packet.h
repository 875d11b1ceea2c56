#pragma once
// Packet: the object through which a captured frame is read. It is a small readable and writable
// byte stream over one packet record's held bytes, with the packet's number, its filter result
// and its summary-cache word beside it, a most-significant-bit-first bit reader for decoders,
// and address and protocol values that are worked out from the frame on first request and kept
// (lists and statistics windows ask for them for every packet).
//
// Three forms:
//  - record: over a record of the capture buffer (the ordinary, hot form; read-only);
//  - bytes: over the caller's bytes, with a zeroed 30-byte record-header area of its own whose
//    length field is the byte count (read-only);
//  - file: over a file (the send packet file), read through a file descriptor; writable when the
//    file was opened for writing. It too has a zeroed 30-byte record-header area, whose length
//    field is the file's size.
// The owned 30-byte area holds a record header in its first 16 bytes; the other 14 stay zero.
//
// The stream keeps a read position, a write position and an error state like a standard stream:
// reading past the captured length yields the end value (all one bits where it enters a number)
// and sets the end state, which HasMoreData reports until Rewind clears it. Nothing is ever read
// outside the held bytes.
//
// The cached values live inside the object (no heap); a Packet is built on the stack per packet
// and is neither copied nor moved. Everything runs on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/MediaSpec.h"
#include "platform/ByteView.h"

namespace zx {

// How the file form opens its file.
enum class PacketFileMode : std::uint8_t {
  Read,       // reading only; the Packet is read-only
  ReadWrite,  // reading and writing; the file is made (empty) when it does not exist
};

class Packet {
 public:
  // The size of the record-header area the bytes and file forms own.
  static constexpr std::size_t kHeaderAreaSize = 30;
  // The number of a packet that does not come from the buffer in order.
  static constexpr std::int32_t kNoNumber = -1;

  // Record form: a stream over the record's held bytes (slice length, else length). The record
  // is not owned and must outlive the Packet.
  Packet(const PacketRecord& record, std::int32_t number, FilterResultCode filterResult, std::uint16_t summaryWord);
  // Bytes form: a stream over `count` of the caller's bytes (at most 65535 are taken: the length
  // field is 16-bit). The bytes must outlive the Packet.
  Packet(const std::uint8_t* bytes, std::size_t count, std::int32_t number, FilterResultCode filterResult,
         std::uint16_t summaryWord);
  // File form: a stream over the file at `path`, positioned at 0. When the file cannot be opened
  // the stream is empty and in the failed state (IsOpen false).
  Packet(const std::string& path, PacketFileMode mode);
  ~Packet();

  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // --- What is beside the stream --------------------------------------------------------------

  // The record header describing the bytes (the owned area's for the bytes and file forms).
  const PacketRecord& Record() const noexcept { return *record_; }
  std::int32_t Number() const noexcept { return number_; }
  FilterResultCode FilterResult() const noexcept { return filterResult_; }
  void SetFilterResult(FilterResultCode code) noexcept { filterResult_ = code; }
  std::uint16_t SummaryWord() const noexcept { return summaryWord_; }
  void SetSummaryWord(std::uint16_t word) noexcept { summaryWord_ = word; }
  bool IsReadOnly() const noexcept { return readOnly_; }
  bool OwnsRecord() const noexcept { return ownsRecord_; }
  // The file form: whether the file is open.
  bool IsOpen() const noexcept { return fd_ >= 0; }

  // The bytes the record holds: the number the stream reads up to.
  std::uint32_t CapturedLength() const noexcept { return record_->HeldLength(); }
  // The held bytes of the record and bytes forms as a checked view (empty for the file form).
  zw::ByteView Frame() const noexcept {
    return data_ != nullptr ? zw::ByteView{data_, CapturedLength()} : zw::ByteView{};
  }

  // --- The stream ---------------------------------------------------------------------------

  // Clears the bit reader and the error state; read and write positions back to 0.
  void Rewind() noexcept;
  // The read position is below the captured length and no read has failed.
  bool HasMoreData() const noexcept { return good_ && readPos_ < CapturedLength(); }
  // The next byte, or -1 (the end value) with the end state set when there is none. A record in
  // memory (the decode reads every byte through this) is read here; files and the end go the
  // long way.
  int ReadByte() noexcept {
    if (fd_ < 0 && good_ && data_ != nullptr && readPos_ < dataSize_ && readPos_ < CapturedLength())
      return data_[readPos_++];
    return ReadByteSlow();
  }
  std::size_t ReadPosition() const noexcept { return readPos_; }
  std::size_t WritePosition() const noexcept { return writePos_; }
  // Moves the read position (no state change; a later read past the end sets the end state).
  void SeekRead(std::size_t position) noexcept { readPos_ = position; }

  // Writes at the write position and moves it on. False, with the stream's failed state set,
  // on a read-only Packet or when the file write fails.
  bool WriteByte(std::uint8_t byte) noexcept;
  bool Write(std::span<const std::uint8_t> bytes) noexcept;

  // --- Reading numbers ----------------------------------------------------------------------

  // The next n bits (n clamped to 1-16), most significant first across byte boundaries. Past the
  // end every missing byte enters as eight one bits, so the bits already held come out unchanged.
  std::uint16_t ReadBits(int n) noexcept;
  // Drops the bits the bit reader holds.
  void ClearBits() noexcept {
    bitAccumulator_ = 0;
    bitsHeld_ = 0;
  }
  // The number of bits the bit reader holds unread (0-15).
  std::uint32_t BitsHeld() const noexcept { return bitsHeld_; }
  // Clears the end/error state left by reading past the held bytes.
  void ClearError() noexcept { good_ = true; }
  // Big-endian 16 and 32-bit numbers from the read position (a long is two words, the first
  // high). A word that lacks a byte past the end reads as 0xFFFF, the byte that was there lost.
  std::uint16_t ReadWord() noexcept;
  std::uint32_t ReadLong() noexcept;

  // Rewinds, then looks for the bytes from every start position in turn; true with the read
  // position just after the first match, false (end state set) when there is none.
  bool Find(std::span<const std::uint8_t> bytes) noexcept;
  bool Find(std::string_view text) noexcept;

  // Makes this Packet a copy of `other`: its record header (the 16 bytes a record header has),
  // then every byte `other` holds; both end rewound, and a file is cut to the copied captured
  // length. False, with nothing changed, on a read-only Packet; false when a write failed.
  bool CopyFrom(Packet& other) noexcept;

  // --- Values worked out from the frame (record and bytes forms) ---------------------------

  // The values follow the frame rules of the current edition (FrameRules.h): on Token Ring the
  // LLC header and everything behind it lie past the routing field, and the source address
  // loses its routing indicator.
  //
  // The frame's protocol: the protocol-tree id when it is 10 or more, else the 802.2 SAP or SNAP
  // of an 802.3 (Ethernet) or any (Token Ring) frame, else the Ethernet type word. Null when the
  // frame is too short.
  const ProtocolSpec* GetProtocol();
  // Station addresses (Ethernet bytes 6-11 and 0-5, Token Ring 8-13 and 2-7), Ethernet or Token
  // Ring address values; null when the frame is too short.
  const AddrSpec* GetSrcPhysAddr();
  const AddrSpec* GetDestPhysAddr();
  // Network-layer addresses by protocol family; null when the family has none or the frame is
  // too short (asked again at the next request then).
  const AddrSpec* GetSrcLogicalAddr();
  const AddrSpec* GetDestLogicalAddr();
  // Port or socket text by protocol family into `text` (replaced); false when it is empty.
  bool GetSrcPortText(std::string& text) const;
  bool GetDestPortText(std::string& text) const;

 private:
  using ProtocolValue = std::variant<std::monostate, TaxonProto, SnapProto, LsapProto, EtherProto>;
  using LogicalValue = std::variant<std::monostate, IPAddr, ATAddr, DECAddr>;
  using StationValue = std::variant<std::monostate, EtherAddr, TokenAddr>;

  void InitOwnedHeader(std::uint32_t length) noexcept;
  PacketRecord& OwnedHeader() noexcept { return *reinterpret_cast<PacketRecord*>(headerArea_); }
  std::size_t StreamSize() const noexcept;
  bool BuildLogicalAddr(bool source, LogicalValue& out) const;
  bool PortText(bool source, std::string& text) const;
  static const ProtocolSpec* AsProtocol(const ProtocolValue& value) noexcept;
  static const AddrSpec* AsAddr(const LogicalValue& value) noexcept;
  static const AddrSpec* AsStation(const StationValue& value) noexcept;

  const PacketRecord* record_ = nullptr;
  std::int32_t number_ = kNoNumber;
  FilterResultCode filterResult_ = 0;
  std::uint16_t summaryWord_ = kSummaryNotAsked;
  bool readOnly_ = true;
  bool ownsRecord_ = false;
  std::uint32_t bitAccumulator_ = 0;
  std::uint32_t bitsHeld_ = 0;

  // The stream: memory (record and bytes forms) or a file descriptor (file form).
  int ReadByteSlow() noexcept;

  const std::uint8_t* data_ = nullptr;
  std::size_t dataSize_ = 0;
  int fd_ = -1;
  std::size_t readPos_ = 0;
  std::size_t writePos_ = 0;
  bool good_ = true;

  alignas(8) std::uint8_t headerArea_[kHeaderAreaSize] = {};

  // The five cached values (absent until built).
  ProtocolValue protocol_;
  LogicalValue srcLogical_;
  LogicalValue destLogical_;
  StationValue srcPhys_;
  StationValue destPhys_;
};

}  // namespace zx
