// The filter byte code: the emitters that build a program and the interpreter that runs it.

#include "analyzer/filters/FilterPack.h"

#include <array>
#include <atomic>
#include <ctime>
#include <utility>

#include "analyzer/filters/FilterPlan.h"
#include "analyzer/base/ProtocolTree.h"

namespace zx {

namespace {

std::int64_t SystemClock() noexcept { return static_cast<std::int64_t>(std::time(nullptr)); }

std::atomic<FilterClock> theClock{&SystemClock};


// True when the frame holds `count` bytes at `offset` equal to `bytes`.
inline bool BytesAre(zw::ByteView frame, std::size_t offset, std::initializer_list<std::uint8_t> bytes) noexcept {
  if (!frame.Has(offset, bytes.size())) return false;
  const std::uint8_t* p = frame.data() + offset;
  for (std::uint8_t b : bytes) {
    if (*p++ != b) return false;
  }
  return true;
}

inline bool IsDecnetType(std::uint16_t type) noexcept {
  return (type >= 0x6000 && type <= 0x6009) || (type >= 0x8038 && type <= 0x8042);
}

// The frame seen through its layout: offsets at or past the routing field's place move by the
// frame's routing length (nothing moves on Ethernet).
struct LaidOut {
  const FilterFrame& frame;
  const FilterFrameLayout& l;
  std::size_t shift;

  explicit LaidOut(const FilterFrame& f) noexcept
      : frame(f), l(*f.layout), shift(f.layout->RoutingShift(f.bytes, f.flags)) {}
  std::size_t At(std::size_t offset) const noexcept { return l.Moved(offset, shift); }
  bool Are(std::size_t offset, std::initializer_list<std::uint8_t> bytes) const noexcept {
    return BytesAre(frame.bytes, At(offset), bytes);
  }
  bool BE16(std::size_t offset, std::uint16_t& out) const noexcept { return frame.bytes.TryBE16(At(offset), out); }
};

// The IP classification (and any other fixed byte test) on a frame.
inline bool ByteTestHolds(const LaidOut& f, const FilterByteTest& t) noexcept {
  const std::size_t at = f.At(t.offset);
  if (!f.frame.bytes.Has(at, t.width)) return false;
  const std::uint8_t* q = f.frame.bytes.data() + at;
  std::uint64_t x = 0;
  for (unsigned k = 0; k < t.width; ++k) x |= std::uint64_t{q[k]} << (8 * k);
  return ((x ^ t.want) & t.mask) == 0;
}

// The classifications of one frame, each computed on first use and kept in the context.
bool ClassifyIp(const FilterFrame& frame, FilterEvalContext& ctx) noexcept {
  if (ctx.isIp == FilterEvalContext::kUnknown) {
    const LaidOut f(frame);
    ctx.isIp = ByteTestHolds(f, f.l.ipHeader) ? FilterEvalContext::kYes : FilterEvalContext::kNo;
  }
  return ctx.isIp == FilterEvalContext::kYes;
}

// A SNAP header at the LLC start with one of the organisation codes the layout takes for AppleTalk.
inline bool IsAppleTalkSnap(const LaidOut& f) noexcept {
  const FilterFrameLayout& l = f.l;
  return f.Are(l.dsapOffset, {0xAA, 0xAA}) &&
         (f.Are(l.snapOffset, {0x08, 0x00, 0x07}) || (l.appleTalkZeroOrg && f.Are(l.snapOffset, {0x00, 0x00, 0x00}))) &&
         f.Are(l.snapTypeOffset, {0x80, 0x9B});
}

bool ClassifyAppleTalkLong(const FilterFrame& frame, FilterEvalContext& ctx) noexcept {
  if (ctx.isAppleTalkLong == FilterEvalContext::kUnknown) {
    const LaidOut f(frame);
    const FilterFrameLayout& l = f.l;
    ctx.isAppleTalkLong = FilterEvalContext::kNo;
    if (l.hasEtherTypeBranch && f.Are(l.typeOffset, {0x80, 0x9B}) && f.Are(l.ddpKindOffset, {2})) {
      ctx.isAppleTalkLong = FilterEvalContext::kYes;
      ctx.appleTalkBase = l.appleTalkLongBase;
    } else if (IsAppleTalkSnap(f)) {
      ctx.isAppleTalkLong = FilterEvalContext::kYes;
      ctx.appleTalkBase = l.appleTalkSnapBase;
    }
  }
  return ctx.isAppleTalkLong == FilterEvalContext::kYes;
}

// Short DDP exists only behind an Ethernet type word.
bool ClassifyAppleTalkShort(const FilterFrame& frame, FilterEvalContext& ctx) noexcept {
  if (ctx.isAppleTalkShort == FilterEvalContext::kUnknown) {
    const LaidOut f(frame);
    const FilterFrameLayout& l = f.l;
    ctx.isAppleTalkShort = FilterEvalContext::kNo;
    if (l.hasEtherTypeBranch && f.Are(l.typeOffset, {0x80, 0x9B}) && f.Are(l.ddpKindOffset, {1})) {
      ctx.isAppleTalkShort = FilterEvalContext::kYes;
      ctx.appleTalkBase = l.appleTalkShortBase;
    }
  }
  return ctx.isAppleTalkShort == FilterEvalContext::kYes;
}

bool ClassifyDecnet(const FilterFrame& frame, FilterEvalContext& ctx) noexcept {
  if (ctx.isDecnet == FilterEvalContext::kUnknown) {
    const LaidOut f(frame);
    const FilterFrameLayout& l = f.l;
    bool yes = false;
    std::uint16_t type = 0;
    if (l.hasEtherTypeBranch && (frame.flags & l.lengthFieldFlag) == 0) {
      yes = f.BE16(l.typeOffset, type) && IsDecnetType(type);
    } else if (f.Are(l.dsapOffset, {0xAA, 0xAA})) {
      yes = f.Are(l.snapOffset, {0x08, 0x00, 0x2B}) ||
            (f.Are(l.snapOffset, {0x00, 0x00, 0x00}) && f.BE16(l.snapTypeOffset, type) && IsDecnetType(type));
    }
    ctx.isDecnet = yes ? FilterEvalContext::kYes : FilterEvalContext::kNo;
  }
  return ctx.isDecnet == FilterEvalContext::kYes;
}

// Whether one of the four status opcodes (0xA8-0xAB) holds for the frame.
inline bool StatusTestHolds(std::uint8_t op, const FilterFrame& frame) noexcept {
  const FilterStatusTest& t = frame.layout->statusTests[op - kOpCrcErrors];
  switch (t.kind) {
    case FilterStatusTest::kAlways:
      return true;
    case FilterStatusTest::kFlags:
      return (frame.flags & t.mask) != 0;
    case FilterStatusTest::kFrameByte: {
      std::uint8_t b;
      return frame.bytes.TryU8(LaidOut(frame).At(t.offset), b) && (b & t.mask) == t.want;
    }
  }
  return false;
}

// The frame byte a compare looks at: absolute below 0x8000, else one of the six AppleTalk fields;
// then moved past a routing field. False when the offset names no byte or the record does not
// hold it.
inline bool CompareByte(const FilterFrame& frame, const FilterEvalContext& ctx, std::uint16_t offset,
                        std::uint8_t& out) noexcept {
  std::size_t index = offset;
  if (offset & kAppleTalkRelative) {
    static constexpr std::uint8_t kRelative[7] = {0, 4, 5, 0, 1, 2, 3};
    unsigned field = offset & 0x7FFFu;
    if (field == 0 || field > 6) return false;
    index = std::size_t{ctx.appleTalkBase} + kRelative[field];
  }
  const FilterFrameLayout& l = *frame.layout;
  if (frame.flags & l.routedFlag) index = l.Moved(index, l.RoutingShift(frame.bytes, frame.flags));
  return frame.bytes.TryU8(index, out);
}

// How the skipper treats each byte: how many operand bytes follow it, whether it ends an
// expression (an operation) or belongs to the one that follows (a prefix, or a byte with no
// effect, as in evaluation), and whether its operand is a member count.
struct SkipInfo {
  std::uint8_t operands = 0;
  std::uint8_t ends = 0;
  std::uint8_t group = 0;
};

constexpr std::array<SkipInfo, 256> MakeSkipTable() {
  std::array<SkipInfo, 256> t{};
  for (unsigned op = kOpTrailer; op <= kOpTimeReached; ++op) t[op] = {0, 1, 0};
  t[kOpResult] = {2, 0, 0};
  t[kOpNot] = {0, 0, 0};
  t[kOpAnd] = {1, 1, 1};
  t[kOpOr] = {1, 1, 1};
  t[kOpCompare] = {4, 1, 0};
  t[kOpTimeReached] = {4, 1, 0};
  t[kOpTaxon] = {2, 1, 0};
  return t;
}
constexpr std::array<SkipInfo, 256> kSkipTable = MakeSkipTable();

// Moves `pos` over `n` expressions of `code` (iteratively: a counter of pending expressions; a
// group adds its members). Operands that run past the end leave `pos` at the end.
inline std::size_t SkipExprs(const std::uint8_t* code, std::size_t size, std::size_t pos, std::size_t n) noexcept {
  std::size_t pending = n;
  while (pending > 0) {
    if (pos >= size) return size;
    // Compares are most of what is skipped; their fixed stride, taken on a predicted branch,
    // lets the processor run ahead instead of waiting for each table look-up.
    if (code[pos] == kOpCompare && size - pos >= 5) {
      pos += 5;
      --pending;
      continue;
    }
    const SkipInfo info = kSkipTable[code[pos++]];
    if (size - pos < info.operands) return size;
    if (info.group) pending += code[pos];
    pos += info.operands;
    pending -= info.ends;
  }
  return pos;
}

// An open AND, OR or NOT while its members are evaluated.
struct Level {
  std::uint8_t op;    // kOpAnd, kOpOr or kOpNot
  std::uint8_t left;  // members not yet evaluated (AND, OR)
  FilterResultCode rc;  // the result code of the expression that opened it
};

// Whether a leaf without operands holds (its value is then the level's code, else 0); `op` is
// one of 0xA1-0xA3 or 0xA8-0xAF.
inline bool SimpleLeafHolds(std::uint8_t op, const FilterFrame& frame, FilterEvalContext& ctx) noexcept {
  switch (op) {
    case kOpAccept:
      return true;
    case kOpCrcErrors:
    case kOpSizeErrors:
    case kOpAlways1:
    case kOpAlways2:
      return StatusTestHolds(op, frame);
    case kOpIsAppleTalkLong:
      return ClassifyAppleTalkLong(frame, ctx);
    case kOpIsAppleTalkShort:
      return ClassifyAppleTalkShort(frame, ctx);
    case kOpIsIp:
      return ClassifyIp(frame, ctx);
    case kOpIsDecnet:
      return ClassifyDecnet(frame, ctx);
    default:  // trailer, reject
      return false;
  }
}

inline bool IsSimpleLeaf(std::uint8_t op) noexcept {
  return (op >= kOpTrailer && op <= kOpReject) || (op >= kOpCrcErrors && op <= kOpIsDecnet);
}

// Whether the leaf at `pos` (a compare or a leaf without operands, no prefix) holds; false in
// `handled` when the byte there starts no such leaf. Moves `pos` over a leaf it takes.
[[gnu::always_inline]] inline bool LeafHolds(const std::uint8_t* p, std::size_t n, std::size_t& pos,
                                             const FilterFrame& frame, FilterEvalContext& ctx,
                                             bool& handled) noexcept {
  const std::uint8_t op = p[pos];
  if (op == kOpCompare) {
    if (n - pos < 5) {
      handled = false;
      return false;
    }
    const auto offset = static_cast<std::uint16_t>(p[pos + 1] | p[pos + 2] << 8);
    const std::uint8_t want = p[pos + 3], mask = p[pos + 4];
    pos += 5;
    handled = true;
    std::uint8_t b;
    return CompareByte(frame, ctx, offset, b) && ((want ^ b) & mask) == 0;
  }
  if (IsSimpleLeaf(op)) {
    ++pos;
    handled = true;
    return SimpleLeafHolds(op, frame, ctx);
  }
  handled = false;
  return false;
}

// Whether the group at `pos` (an AND or OR without a prefix whose members are all leaves) holds,
// that is gives 0xFFFF; false in `handled`, with `pos` unchanged, when the group has another
// form. A group decided early leaves its other members in `skipDebt`. Tests already made again by the general path give the same answers (the classifications
// are kept in the context), so giving up half-way is safe.
[[gnu::always_inline]] inline bool LeafGroupHolds(const std::uint8_t* p, std::size_t n, std::size_t& pos,
                                                  const FilterFrame& frame, FilterEvalContext& ctx, bool& handled,
                                                  std::size_t& skipDebt) noexcept {
  const std::size_t start = pos;
  const std::uint8_t op = p[pos];
  if ((op != kOpAnd && op != kOpOr) || n - pos < 2) {
    handled = false;
    return false;
  }
  unsigned left = p[pos + 1];
  pos += 2;
  const bool isAnd = op == kOpAnd;
  while (left != 0) {
    if (pos >= n) break;
    bool leaf;
    const bool holds = LeafHolds(p, n, pos, frame, ctx, leaf);
    if (!leaf) break;
    --left;
    if (holds != isAnd) {  // decided: a failing AND member or a matching OR member
      skipDebt = left;
      handled = true;
      return holds;
    }
  }
  if (left != 0) {  // a member of another form
    pos = start;
    handled = false;
    return false;
  }
  handled = true;
  return isAnd;
}

// Takes the members of `group` that are leaves without a prefix (compares, flag tests,
// classifications), or groups of such leaves when `nested` allows one more level, in place, one
// after another, without opening a level for each. Such a member gives 0xFFFF when it holds,
// the lowest code, so a group that they decide gives its own code. True when the group is
// decided (`value` set; the members not evaluated are added to `skipDebt`, to be passed over
// when the cursor is next needed); false when the next member needs the general path.
[[gnu::always_inline]] inline bool LeafMembers(Level& group, const std::uint8_t* p, std::size_t n, std::size_t& pos,
                                               const FilterFrame& frame, FilterEvalContext& ctx, bool nested,
                                               FilterResultCode& value, std::size_t& skipDebt) noexcept {
  while (group.left != 0) {
    if (pos >= n) return false;
    bool handled;
    std::size_t memberDebt = 0;
    bool holds = LeafHolds(p, n, pos, frame, ctx, handled);
    if (!handled && nested) holds = LeafGroupHolds(p, n, pos, frame, ctx, handled, memberDebt);
    if (!handled) return false;
    --group.left;
    if (holds != (group.op == kOpAnd)) {  // a failing AND member or a matching OR member
      skipDebt += memberDebt + group.left;
      value = holds ? group.rc : kFilterNoMatch;
      return true;
    }
    if (memberDebt != 0) pos = SkipExprs(p, n, pos, memberDebt);
  }
  value = group.op == kOpAnd ? group.rc : kFilterNoMatch;
  return true;
}

// Evaluates the expression at `pos` and moves `pos` after it. The interpreter keeps the open
// groups on a small stack of its own instead of recursing, so a program's nesting costs no
// machine stack; an expression nested deeper than the limit gives 0 and is skipped.
//
// A group decided before its last member leaves its other members as a debt of expressions to
// pass over; the debt is paid only when the cursor is needed again (an enclosing group goes on
// with its next member, or the caller wants the end of the expression), so a decision that ends
// the whole program skips nothing.
[[gnu::always_inline]] inline FilterResultCode Run(const FilterFrame& frame, std::span<const std::uint8_t> code,
                                                  std::size_t& posRef, FilterEvalContext& ctx, bool wantEnd) noexcept {
  const std::uint8_t* const p = code.data();
  const std::size_t n = code.size();
  const int maxDepth = ctx.depth >= kMaxFilterNesting ? 0 : kMaxFilterNesting - ctx.depth;
  Level stack[kMaxFilterNesting];
  int depth = 0;
  std::size_t pos = posRef;
  std::size_t debt = 0;
  FilterResultCode value = kFilterNoMatch;

  for (;;) {
    // One expression: prefixes, then an operation that either gives a value or opens a level.
    bool opened = false;
    if (depth >= maxDepth) {
      debt = 1;  // nothing else is owed at the start of an expression
      value = kFilterNoMatch;
    } else {
      FilterResultCode rc = kFilterMatchAny;
      for (;;) {
        if (pos >= n) {  // past the end: the trailer
          pos = n;
          value = kFilterNoMatch;
          break;
        }
        const std::uint8_t op = p[pos++];
        if (op < kOpResult || op > kOpTimeReached) continue;  // no effect
        const std::size_t left = n - pos;
        switch (op) {
          case kOpResult:
            if (left < 2) break;
            rc = static_cast<FilterResultCode>(p[pos] << 8 | p[pos + 1]);
            pos += 2;
            continue;
          case kOpTrailer:
          case kOpReject:
            value = kFilterNoMatch;
            goto operated;
          case kOpAccept:
            value = rc;
            goto operated;
          case kOpAnd:
          case kOpOr: {
            if (left < 1) break;
            Level group{op, p[pos++], rc};
            if (depth + 1 < maxDepth) {
              if (LeafMembers(group, p, n, pos, frame, ctx, depth + 2 < maxDepth, value, debt)) goto operated;
            } else if (group.left == 0) {
              value = op == kOpAnd ? rc : kFilterNoMatch;
              goto operated;
            }
            stack[depth++] = group;
            opened = true;
            goto operated;
          }
          case kOpNot:
            stack[depth++] = {kOpNot, 1, rc};
            opened = true;
            goto operated;
          case kOpCompare: {
            if (left < 4) break;
            const auto offset = static_cast<std::uint16_t>(p[pos] | p[pos + 1] << 8);
            const std::uint8_t want = p[pos + 2], mask = p[pos + 3];
            pos += 4;
            std::uint8_t b;
            value = CompareByte(frame, ctx, offset, b) && ((want ^ b) & mask) == 0 ? rc : kFilterNoMatch;
            goto operated;
          }
          case kOpCrcErrors:
          case kOpSizeErrors:
          case kOpAlways1:
          case kOpAlways2:
            value = StatusTestHolds(op, frame) ? rc : kFilterNoMatch;
            goto operated;
          case kOpIsAppleTalkLong:
            value = ClassifyAppleTalkLong(frame, ctx) ? rc : kFilterNoMatch;
            goto operated;
          case kOpIsAppleTalkShort:
            value = ClassifyAppleTalkShort(frame, ctx) ? rc : kFilterNoMatch;
            goto operated;
          case kOpIsIp:
            value = ClassifyIp(frame, ctx) ? rc : kFilterNoMatch;
            goto operated;
          case kOpIsDecnet:
            value = ClassifyDecnet(frame, ctx) ? rc : kFilterNoMatch;
            goto operated;
          case kOpTaxon: {
            if (left < 2) break;
            const auto id = static_cast<TaxonId>(p[pos] | p[pos + 1] << 8);
            pos += 2;
            value = TaxonIsA(frame.protocol, id) ? rc : kFilterNoMatch;
            goto operated;
          }
          case kOpTimeReached: {
            if (left < 4) break;
            const auto when = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(p[pos]) | static_cast<std::uint32_t>(p[pos + 1]) << 8 |
                static_cast<std::uint32_t>(p[pos + 2]) << 16 | static_cast<std::uint32_t>(p[pos + 3]) << 24);
            pos += 4;
            const auto now = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(theClock.load(std::memory_order_relaxed)()));
            value = now >= when ? rc : kFilterNoMatch;
            goto operated;
          }
          default:
            continue;
        }
        // An operation whose operand bytes run past the end of the program.
        pos = n;
        value = kFilterNoMatch;
        break;
      }
    }
  operated:
    if (opened) continue;

    // Hand the value to the open levels until one needs its next member.
    bool next = false;
    while (depth > 0) {
      Level& top = stack[depth - 1];
      bool more = false;  // the group goes on with its next member
      if (top.op == kOpNot) {
        value = value != kFilterNoMatch ? kFilterNoMatch : top.rc;
      } else if (top.op == kOpAnd) {
        if (value == kFilterNoMatch) {
          debt += top.left - 1u;
        } else if (--top.left != 0) {
          more = true;
        } else {
          value = SignedMax(top.rc, value);
        }
      } else {  // OR
        if (value != kFilterNoMatch) {
          debt += top.left - 1u;
          value = SignedMax(top.rc, value);
        } else if (--top.left != 0) {
          more = true;
        }
      }
      if (more) {
        if (debt != 0) {
          pos = SkipExprs(p, n, pos, debt);
          debt = 0;
        }
        // The rest may be decided by leaf members: 0, or the group's code (the last member
        // then is a leaf giving 0xFFFF).
        if (depth >= maxDepth || !LeafMembers(top, p, n, pos, frame, ctx, depth + 1 < maxDepth, value, debt)) {
          next = true;
          break;
        }
      }
      --depth;
    }
    if (!next) {
      if (wantEnd && debt != 0) pos = SkipExprs(p, n, pos, debt);
      posRef = pos;
      return value;
    }
  }
}

}  // namespace

const FilterFrameLayout& FilterLayoutFor(Medium medium) noexcept {
  return medium == Medium::TokenRing ? kTokenRingFilterLayout : kEthernetFilterLayout;
}

const FilterFrameLayout& CurrentFilterLayout() noexcept { return FilterLayoutFor(CurrentEdition().medium); }

FilterClock SetFilterClock(FilterClock clock) noexcept {
  return theClock.exchange(clock ? clock : &SystemClock);
}

std::int64_t FilterClockNow() noexcept { return theClock.load(std::memory_order_relaxed)(); }

bool FilterIsAppleTalkLong(const FilterFrame& frame, FilterEvalContext& context) noexcept {
  return ClassifyAppleTalkLong(frame, context);
}
bool FilterIsAppleTalkShort(const FilterFrame& frame, FilterEvalContext& context) noexcept {
  return ClassifyAppleTalkShort(frame, context);
}
bool FilterIsDecnet(const FilterFrame& frame, FilterEvalContext& context) noexcept {
  return ClassifyDecnet(frame, context);
}

void SkipFilterExprs(FilterCursor& cursor, std::size_t n) noexcept {
  cursor.pos = SkipExprs(cursor.code.data(), cursor.code.size(), cursor.pos, n);
}

FilterResultCode FilterPack::Evaluate(const FilterFrame& frame, FilterCursor& cursor,
                                      FilterEvalContext& context) noexcept {
  return zx::Run(frame, cursor.code, cursor.pos, context, true);
}

FilterResultCode EvalFilterCode(const FilterFrame& frame, std::span<const std::uint8_t> code) noexcept {
  if (code.data() == nullptr || code.empty()) return kFilterNoMatch;
  if (code[0] == kOpAccept) return kFilterMatchAny;  // the capture-everything program
  FilterEvalContext context;
  std::size_t pos = 0;
  return Run(frame, code, pos, context, false);
}

FilterResultCode EvalFilterCode(const PacketRecord& record, std::span<const std::uint8_t> code) noexcept {
  if (code.data() == nullptr || code.empty()) return kFilterNoMatch;
  if (code[0] == kOpAccept) return kFilterMatchAny;
  const FilterFrame frame = FilterFrame::Of(record);
  FilterEvalContext context;
  std::size_t pos = 0;
  return Run(frame, code, pos, context, false);
}

bool FilterPack::Matches(const PacketRecord& record) const noexcept { return Evaluate(record) != kFilterNoMatch; }

// ---- the prepared form

void FilterPack::Prepare() {
  if (prepared_) return;
  plan_ = FilterPlan::Build(code_);
  steps_ = plan_ ? plan_->Steps().data() : nullptr;
  prepared_ = true;
}

FilterPack::FilterPack(FilterPack&& other) noexcept
    : code_(std::exchange(other.code_, {})),
      plan_(std::move(other.plan_)),
      steps_(std::exchange(other.steps_, nullptr)),
      prepared_(std::exchange(other.prepared_, false)) {}

FilterPack& FilterPack::operator=(FilterPack&& other) noexcept {
  if (this != &other) {
    code_ = std::exchange(other.code_, {});
    plan_ = std::move(other.plan_);
    steps_ = std::exchange(other.steps_, nullptr);
    prepared_ = std::exchange(other.prepared_, false);
  }
  return *this;
}

void FilterPack::Unprepare() noexcept {
  plan_.reset();
  steps_ = nullptr;
  prepared_ = false;
}

// FilterPack::Evaluate runs the plan's steps where they are defined (FilterPlan.cpp).

// ---- emitters

void FilterPack::EmitResult(FilterResultCode code) {
  Put(kOpResult);
  Put(static_cast<std::uint8_t>(code >> 8));
  Put(static_cast<std::uint8_t>(code & 0xFF));
}
void FilterPack::EmitEnd() {
  for (int i = 0; i < 4; ++i) Put(kOpTrailer);
}
void FilterPack::EmitAccept() { Put(kOpAccept); }
void FilterPack::EmitReject() { Put(kOpReject); }
void FilterPack::EmitAnd(std::uint8_t n) {
  Put(kOpAnd);
  Put(n);
}
std::size_t FilterPack::BeginAnd() {
  EmitAnd(0);
  return code_.size() - 1;
}
void FilterPack::EmitOr(std::uint8_t n) {
  Put(kOpOr);
  Put(n);
}
std::size_t FilterPack::BeginOr() {
  EmitOr(0);
  return code_.size() - 1;
}
void FilterPack::PatchCount(std::size_t pos, std::uint8_t n) {
  if (prepared_) Unprepare();
  if (pos < code_.size()) code_[pos] = n;
}
void FilterPack::EmitNot() { Put(kOpNot); }
void FilterPack::EmitCompare(std::uint16_t offset, std::uint8_t value, std::uint8_t mask) {
  Put(kOpCompare);
  Put(static_cast<std::uint8_t>(offset & 0xFF));
  Put(static_cast<std::uint8_t>(offset >> 8));
  Put(value);
  Put(mask);
}
void FilterPack::EmitCrcErrors() { Put(kOpCrcErrors); }
void FilterPack::EmitSizeErrors() { Put(kOpSizeErrors); }
void FilterPack::EmitAlways1() { Put(kOpAlways1); }
void FilterPack::EmitAlways2() { Put(kOpAlways2); }
void FilterPack::EmitIsAppleTalkLong() { Put(kOpIsAppleTalkLong); }
void FilterPack::EmitIsAppleTalkShort() { Put(kOpIsAppleTalkShort); }
void FilterPack::EmitIsIp() { Put(kOpIsIp); }
void FilterPack::EmitIsDecnet() { Put(kOpIsDecnet); }
void FilterPack::EmitTaxon(TaxonId id) {
  Put(kOpTaxon);
  Put(static_cast<std::uint8_t>(id & 0xFF));
  Put(static_cast<std::uint8_t>(id >> 8));
}
void FilterPack::EmitTimeReached(std::int32_t calendarTime) {
  const auto t = static_cast<std::uint32_t>(calendarTime);
  Put(kOpTimeReached);
  for (int shift = 0; shift < 32; shift += 8) Put(static_cast<std::uint8_t>(t >> shift & 0xFF));
}

// ---- groups of any size

FilterPack::Group::Group(FilterPack& pack, FilterPackOp op, std::size_t total)
    : pack_(pack), op_(op), remaining_(total) {
  Open();
}

void FilterPack::Group::Open() {
  if (remaining_ <= kMaxFilterGroup) {
    pack_.Put(op_);
    pack_.Put(static_cast<std::uint8_t>(remaining_));
    chunkLeft_ = remaining_;
  } else {
    // 254 members here; the 255th is a nested group of the same kind holding the rest.
    pack_.Put(op_);
    pack_.Put(static_cast<std::uint8_t>(kMaxFilterGroup));
    chunkLeft_ = kMaxFilterGroup - 1;
  }
}

void FilterPack::Group::Member() {
  if (remaining_ == 0) return;  // more members than announced: the caller's fault, nothing to open
  if (chunkLeft_ == 0) Open();
  --chunkLeft_;
  --remaining_;
}

}  // namespace zx
