#pragma once
// Filter byte code: the small program into which filters are compiled before packets flow, and
// the interpreter that runs such a program against one packet record.
//
// A FilterPack is a growable byte buffer holding one program. A program is one expression
// followed by trailing 0xA1 bytes that are never reached; an expression is a run of prefixes
// (0xA0 with a 16-bit result code, 0xA6 NOT) and one operation (accept, reject, AND/OR of the
// next n expressions, a byte compare, an error-flag test, a frame classification, a protocol-tree
// test, a time test). Evaluating gives a FilterResultCode: 0 for no match, otherwise the code of
// the level that matched (0xFFFF unless a 0xA0 prefix set another).
//
// The interpreter runs on the receive thread for every frame. It interprets the program in place,
// allocates nothing, keeps its context on the stack, stops an AND at its first failing member and
// an OR at its first match, and works out each frame classification at most once per call.
// Nothing it reads may lie outside the program or the record's held bytes: a frame byte the
// record does not hold makes its test give 0, a program byte past the end reads as 0xA1 (0), and
// nesting deeper than kMaxFilterNesting gives 0 for the too-deep expression while the cursor still
// moves over it exactly as SkipFilterExprs would. The interpreter keeps open groups on a small
// fixed stack of its own, and skipping is a loop, so no program can exhaust the machine stack.
//
// The frame offsets the compiler and the classifications use depend on the edition's frame
// layout; they are kept together in one FilterFrameLayout per edition.
//
// A finished pack can be prepared (FilterPack::Prepare, on the thread that built it): its program
// is decoded once into a FilterPlan (FilterPlan.h) that gives the same result code for every
// record at a fraction of the interpreter's cost. FilterPack::Evaluate and Matches then run the
// plan; a pack that is not prepared, or whose program the plan builder does not take, is
// interpreted. Emitting into a pack drops its plan.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/base/TaxonId.h"
#include "platform/ByteView.h"

namespace zx {

class Filter;
class FilterPlan;
struct FilterPlanStep;
class MediaSpec;

// The opcodes of the byte code.
enum FilterPackOp : std::uint8_t {
  kOpResult = 0xA0,          // prefix: code high byte, code low byte
  kOpTrailer = 0xA1,         // 0
  kOpAccept = 0xA2,          // the level's result code
  kOpReject = 0xA3,          // 0
  kOpAnd = 0xA4,             // n: AND of the next n expressions
  kOpOr = 0xA5,              // n: OR of the next n expressions
  kOpNot = 0xA6,             // prefix NOT
  kOpCompare = 0xA7,         // offset low, offset high, value, mask
  kOpCrcErrors = 0xA8,       // Ethernet: record flag CRC / alignment error bits; Token Ring: always
  kOpSizeErrors = 0xA9,      // Ethernet: record flag runt / oversize bits; Token Ring: always
  kOpAlways1 = 0xAA,         // Token Ring: a MAC frame; Ethernet: the level's result code
  kOpAlways2 = 0xAB,         // Token Ring: an LLC frame; Ethernet: the level's result code
  kOpIsAppleTalkLong = 0xAC, // long-DDP classification; sets the AppleTalk base
  kOpIsAppleTalkShort = 0xAD,// short-DDP classification; sets the AppleTalk base
  kOpIsIp = 0xAE,            // IP classification
  kOpIsDecnet = 0xAF,        // DECnet classification
  kOpTaxon = 0xB0,           // Taxon id low byte, high byte: the record's protocol is it or below it
  kOpTimeReached = 0xB1,     // calendar time, 4 bytes low first: now >= operand (signed 32-bit)
};

// Compare offsets with bit 15 set are relative to the AppleTalk base of the current call.
inline constexpr std::uint16_t kAppleTalkDestNode = 0x8001;  // base + 4
inline constexpr std::uint16_t kAppleTalkSrcNode = 0x8002;   // base + 5
inline constexpr std::uint16_t kAppleTalkDestNet = 0x8003;   // base + 0 (high), 0x8004 base + 1
inline constexpr std::uint16_t kAppleTalkSrcNet = 0x8005;    // base + 2 (high), 0x8006 base + 3
inline constexpr std::uint16_t kAppleTalkRelative = 0x8000;

// Expressions nested deeper than this give 0 (compiled programs nest far less). A level is an
// open NOT, AND or OR.
inline constexpr int kMaxFilterNesting = 64;
// The most members one AND or OR holds (one count byte); larger groups are compiled as chunks.
inline constexpr int kMaxFilterGroup = 255;

// A test of a fixed run of frame bytes: the bytes [offset, offset + width) match `want` under
// `mask` (first byte lowest). The IP classification is one.
struct FilterByteTest {
  std::uint16_t offset;
  std::uint8_t width;  // 1-8
  std::uint64_t want;
  std::uint64_t mask;
};

// What one of the four status opcodes (0xA8-0xAB) tests.
struct FilterStatusTest {
  enum Kind : std::uint8_t {
    kAlways,     // holds for every frame
    kFlags,      // the record flags have any bit of `mask`
    kFrameByte,  // frame byte `offset` AND `mask` is `want` (false when the frame is shorter)
  };
  Kind kind;
  std::uint8_t mask = 0;
  std::uint8_t want = 0;
  std::uint16_t offset = 0;
};

// The edition-dependent numbers of the frame layout: where the compiler looks for addresses and
// protocols, what the classifications and the status opcodes test, which status bits the filter
// file keeps, and how a routed Token Ring frame moves the offsets. One table per edition
// (FilterLayoutFor); the compiler takes the current edition's, the evaluator the one its frame
// names, and a prepared form the one it was built for.
//
// On a frame whose record carries `routedFlag`, every frame offset at or past `routingBoundary`
// (after an AppleTalk-relative offset is resolved), in compares and classifications alike, moves
// by the routing length (frame byte `routingBoundary` AND 0x1F): offsets count from the frame
// without its routing field. The Ethernet layout has no routed flag, so nothing moves.
struct FilterFrameLayout {
  // The frame's type (or 802.3 length) word, and the 802.2 header behind it.
  std::uint16_t typeOffset;      // b[12..13]
  std::uint16_t dsapOffset;      // b[14]
  std::uint16_t ssapOffset;      // b[15]
  std::uint16_t snapOffset;      // b[17..21]: organisation code, then type
  std::uint16_t snapTypeOffset;  // b[20..21]
  bool hasEtherTypeBranch;       // a type word follows the addresses: the protocol compiler knows
                                 // Ethernet type values and the classifications read the word
  // AppleTalk DDP: the byte after the type that tells long (2) from short (1) DDP, and the bases.
  std::uint16_t ddpKindOffset;        // b[16]
  std::uint16_t appleTalkLongBase;    // 21
  std::uint16_t appleTalkSnapBase;    // 26
  std::uint16_t appleTalkShortBase;   // 10
  bool appleTalkZeroOrg;              // long DDP under SNAP also with organisation code 00 00 00
  // Address offsets of the compiler (source, destination).
  std::uint16_t etherSource, etherDest;    // 6, 0
  std::uint16_t tokenSource, tokenDest;    // 8, 2
  // The bits of the first source byte a Token Ring station address is compared under: the
  // ring leaves out the routing indicator, so a station's routed frames match its address.
  std::uint8_t tokenSourceFirstMask;
  std::uint16_t ipSource, ipDest;          // 26, 30
  std::uint16_t decnetSource, decnetDest;  // 10, 4
  bool decnetRingBitOrder;  // DECnet address values and masks compiled bit-reversed
  FilterByteTest ipHeader;  // the IP classification
  // Record flag bit: the type word is an 802.3 length (the DECnet classification then looks
  // under SNAP); 0 when the edition has no such bit.
  std::uint8_t lengthFieldFlag;
  // 0xA8, 0xA9, 0xAA, 0xAB.
  FilterStatusTest statusTests[4];
  // The filter's two status conditions: the opcode each compiles to, and its bit in the filter
  // file's flag word.
  FilterPackOp statusOps[2];
  std::uint32_t statusFileBits[2];
  // Routed frames.
  std::uint8_t routedFlag;          // record status of a routed frame, 0 = none
  std::uint16_t routingBoundary;    // offsets at or past it move; the routing control byte
  // The routing length of a frame with these flags: 0 unless routed and long enough to say.
  std::size_t RoutingShift(zw::ByteView frame, std::uint8_t flags) const noexcept {
    if ((flags & routedFlag) == 0 || frame.size() <= routingBoundary) return 0;
    return frame.data()[routingBoundary] & 0x1Fu;
  }
  // A frame offset (already resolved) as it lies in a frame routed by `shift` bytes.
  std::size_t Moved(std::size_t offset, std::size_t shift) const noexcept {
    return offset >= routingBoundary ? offset + shift : offset;
  }
};

inline constexpr FilterFrameLayout kEthernetFilterLayout{
    12, 14, 15, 17, 20, true, 16, 21, 26, 10, false, 6, 0, 8, 2, 0xFF, 26, 30, 10, 4, false,
    {12, 2, 0x0008, 0xFFFF}, 0x80,
    {{FilterStatusTest::kFlags, 0x06}, {FilterStatusTest::kFlags, 0x30},
     {FilterStatusTest::kAlways}, {FilterStatusTest::kAlways}},
    {kOpCrcErrors, kOpSizeErrors}, {0x100, 0x200}, 0, 14};

// Token Ring: the 802.2 header follows the addresses (at 14 plus the routing field); IP,
// AppleTalk and DECnet are recognised under SNAP only, so the IP and DECnet addresses lie 8 bytes
// further than on Ethernet. The status conditions test the frame control byte: MAC frames
// (type 0x00) for 0xAA, LLC frames (type 0x40) for 0xAB.
inline constexpr FilterFrameLayout kTokenRingFilterLayout{
    0, 14, 15, 17, 20, false, 16, 26, 26, 10, true, 6, 0, 8, 2, 0x7F, 34, 38, 12, 6, true,
    // AA AA (any control) 00 00 00 08 00 at the LLC start
    {14, 8, 0x0008'0000'0000'AAAAull, 0xFFFF'FFFF'FF00'FFFFull}, 0,
    {{FilterStatusTest::kAlways}, {FilterStatusTest::kAlways},
     {FilterStatusTest::kFrameByte, 0xC0, 0x00, 1}, {FilterStatusTest::kFrameByte, 0xC0, 0x40, 1}},
    {kOpAlways1, kOpAlways2}, {0x400, 0x800}, 0x08, 14};

// The layout of an edition's medium, and of the edition of this run.
const FilterFrameLayout& FilterLayoutFor(Medium medium) noexcept;
const FilterFrameLayout& CurrentFilterLayout() noexcept;

// The clock the time test reads: calendar seconds. Tests replace it with a fixed clock.
using FilterClock = std::int64_t (*)() noexcept;
// Installs `clock` (null restores the default, time(nullptr)); returns the previous clock.
FilterClock SetFilterClock(FilterClock clock) noexcept;

// What the evaluator looks at of one packet: its held bytes, its record flags, its protocol.
// The layout says what its offsets and classifications mean: the current edition's unless named.
struct FilterFrame {
  zw::ByteView bytes;
  std::uint8_t flags = 0;
  TaxonId protocol = kNoTaxon;
  const FilterFrameLayout* layout = &CurrentFilterLayout();

  static FilterFrame Of(const PacketRecord& record) noexcept {
    return {record.Data(), record.flags, record.protocol, &CurrentFilterLayout()};
  }
  static FilterFrame Of(const PacketRecord& record, const FilterFrameLayout& layout) noexcept {
    return {record.Data(), record.flags, record.protocol, &layout};
  }
};

// A position in a program. Reading past the end gives 0xA1.
struct FilterCursor {
  std::span<const std::uint8_t> code;
  std::size_t pos = 0;
};

// Per-call state of one evaluation: the four classification caches and the AppleTalk base.
struct FilterEvalContext {
  enum Answer : std::uint8_t { kUnknown = 0, kNo = 1, kYes = 2 };
  Answer isIp = kUnknown;
  Answer isAppleTalkLong = kUnknown;
  Answer isAppleTalkShort = kUnknown;
  Answer isDecnet = kUnknown;
  std::uint16_t appleTalkBase = 0;
  int depth = 0;  // levels already open around the expression evaluated (0 for a whole program)
};

// The descriptor of a finished program handed to the board.
struct FilterCodeBlock {
  const std::uint8_t* code;
  std::size_t length;
  std::size_t length2;
};

// Runs a program against one record (its held bytes only). Thread-safe, allocation-free.
// An empty program (or a null pointer) gives 0.
FilterResultCode EvalFilterCode(const PacketRecord& record, std::span<const std::uint8_t> code) noexcept;
FilterResultCode EvalFilterCode(const FilterFrame& frame, std::span<const std::uint8_t> code) noexcept;

class FilterPack {
 public:
  FilterPack() = default;
  FilterPack(const FilterPack&) = default;
  FilterPack& operator=(const FilterPack&) = default;
  // A pack moved from holds nothing and is not prepared.
  FilterPack(FilterPack&& other) noexcept;
  FilterPack& operator=(FilterPack&& other) noexcept;

  // Emitters; each appends to the program.
  void EmitResult(FilterResultCode code);  // 0xA0 high low
  void EmitEnd();                          // four 0xA1
  void EmitAccept();                       // 0xA2
  void EmitReject();                       // 0xA3
  void EmitAnd(std::uint8_t n);            // 0xA4 n
  std::size_t BeginAnd();                  // 0xA4 0; the position of the count byte
  void EmitOr(std::uint8_t n);             // 0xA5 n
  std::size_t BeginOr();                   // 0xA5 0; the position of the count byte
  void PatchCount(std::size_t pos, std::uint8_t n);
  void EmitNot();                          // 0xA6
  void EmitCompare(std::uint16_t offset, std::uint8_t value, std::uint8_t mask);
  void EmitCrcErrors();                    // 0xA8
  void EmitSizeErrors();                   // 0xA9
  void EmitAlways1();                      // 0xAA
  void EmitAlways2();                      // 0xAB
  void EmitIsAppleTalkLong();              // 0xAC
  void EmitIsAppleTalkShort();             // 0xAD
  void EmitIsIp();                         // 0xAE
  void EmitIsDecnet();                     // 0xAF
  void EmitTaxon(TaxonId id);              // 0xB0 low high
  void EmitTimeReached(std::int32_t calendarTime);  // 0xB1 and four bytes, low first

  // A group of `total` members of `op` (kOpAnd or kOpOr) written as chunks of at most 255:
  // 254 members and a nested group of the rest. Call Member() before emitting each member.
  class Group {
   public:
    Group(FilterPack& pack, FilterPackOp op, std::size_t total);
    void Member();

   private:
    void Open();
    FilterPack& pack_;
    FilterPackOp op_;
    std::size_t remaining_;
    std::size_t chunkLeft_ = 0;
  };

  // Compiling values and filters.
  void EmitAddress(const MediaSpec& value, std::uint16_t offset);
  void EmitAppleTalkNode(std::uint8_t node, std::uint16_t offset);
  void EmitAppleTalkNet(std::uint16_t net, std::uint16_t offset);
  void CompileAddressTest(const MediaSpec& decnetValue, std::uint16_t offset);
  void CompileProtocolTest(const MediaSpec& protocol);
  void CompileFilter(const Filter& filter, FilterResultCode code);

  std::span<const std::uint8_t> Code() const noexcept { return code_; }
  FilterCodeBlock GetCodeBlock() const noexcept { return {code_.data(), code_.size(), code_.size()}; }
  bool Matches(const PacketRecord& record) const noexcept;

  // Decodes the finished program into its prepared form (allocates; call it before the pack is
  // handed to the thread that evaluates it). Calling it again for the same bytes does nothing.
  void Prepare();
  // Whether Evaluate runs a prepared form (false before Prepare, after an emit, and for programs
  // the plan builder does not take).
  bool IsPrepared() const noexcept { return plan_ != nullptr; }
  // The prepared form, or null.
  const FilterPlan* Plan() const noexcept { return plan_.get(); }
  // The program's result code for one record, the fast path: the prepared form when there is
  // one, else the interpreter. Thread-safe and allocation-free.
  FilterResultCode Evaluate(const PacketRecord& record) const noexcept;
  FilterResultCode Evaluate(const FilterFrame& frame) const noexcept;
  // The plain reference evaluator: the interpreter over the program's bytes (EvalFilterCode),
  // never the prepared form. The prepared form is checked against it.
  FilterResultCode Run(const PacketRecord& record) const noexcept { return EvalFilterCode(record, Code()); }
  FilterResultCode Run(const FilterFrame& frame) const noexcept { return EvalFilterCode(frame, Code()); }

  // Evaluates one expression at the cursor and leaves the cursor after it.
  static FilterResultCode Evaluate(const FilterFrame& frame, FilterCursor& cursor,
                                   FilterEvalContext& context) noexcept;
  static FilterResultCode Evaluate(const PacketRecord& record, FilterCursor& cursor,
                                   FilterEvalContext& context) noexcept {
    return Evaluate(FilterFrame::Of(record), cursor, context);
  }

 private:
  void Put(std::uint8_t byte) {
    if (prepared_) Unprepare();
    code_.push_back(byte);
  }
  void Unprepare() noexcept;
  std::vector<std::uint8_t> code_;
  std::shared_ptr<const FilterPlan> plan_;  // immutable once built; shared by copies of the pack
  const FilterPlanStep* steps_ = nullptr;   // the plan's first step, or null
  bool prepared_ = false;                   // Prepare ran for the current bytes
};

// Moves the cursor over n expressions without evaluating them (iteratively: any program is safe).
void SkipFilterExprs(FilterCursor& cursor, std::size_t n) noexcept;

}  // namespace zx
