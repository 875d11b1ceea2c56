// The prepared form of a filter program: decoding the byte code, turning it into forward-jumping
// test steps, and running them.

#include "analyzer/filters/FilterPlan.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analyzer/base/ProtocolTree.h"

namespace zx {

namespace {

using Step = FilterPlan::Step;

// Expressions nested this deep or deeper are left to the interpreter, whose nesting limit then
// may decide their value (compiled programs nest far less).
constexpr int kPlanNestingLimit = kMaxFilterNesting - 2;


// Whether a test changes nothing for later tests of the same call, so that it may be left out
// when its answer does not matter: only the AppleTalk classifications change something (they set
// the base), and only for programs with relative compares.
constexpr bool WithoutEffect(std::uint8_t op, bool hasRelativeCompare) noexcept {
  return (op != FilterPlan::kAppleTalkLong && op != FilterPlan::kAppleTalkShort) || !hasRelativeCompare;
}

// ---- decoding

// One expression of the program as the interpreter sees it.
struct Expr {
  enum Kind : std::uint8_t {
    kNever,   // gives 0 (reject, trailer, the end of the program, operands cut off)
    kAlways,  // gives the level's code
    kTest,    // gives the level's code when `test` holds, else 0
    kNot,     // gives 0 when its member gives non-zero, else the level's code
    kAnd,
    kOr,
  };
  Kind kind = kNever;
  FilterResultCode rc = kFilterMatchAny;  // the level's result code
  Step test;                              // kTest: the step, without its jumps
  std::uint32_t first = 0;                // kNot, kAnd, kOr: the members, in Decoder::members
  std::uint32_t count = 0;
};

// Reads the program's first expression the way the interpreter walks it.
class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> code, const FilterFrameLayout& layout) : code_(code), layout_(layout) {}

  // False when the program nests too deep for the plan.
  bool Decode(std::uint32_t& root) { return Parse(0, root); }

  std::vector<Expr> exprs;
  std::vector<std::uint32_t> members;
  bool hasRelativeCompare = false;  // some compare reads relative to the AppleTalk base

 private:
  std::uint32_t Add(Expr e) {
    exprs.push_back(e);
    return static_cast<std::uint32_t>(exprs.size() - 1);
  }
  std::uint32_t Leaf(Expr::Kind kind, FilterResultCode rc) {
    Expr e;
    e.kind = kind;
    e.rc = rc;
    return Add(e);
  }
  std::uint32_t Test(const Step& test, FilterResultCode rc) {
    Expr e;
    e.kind = Expr::kTest;
    e.rc = rc;
    e.test = test;
    return Add(e);
  }

  bool Parse(int depth, std::uint32_t& out);
  // The mark of a compare at `offset`: whether its bytes move past a routing field.
  std::uint16_t Moves(std::uint32_t offset) const noexcept {
    return layout_.routedFlag != 0 && offset >= layout_.routingBoundary ? 0xFFFF : 0;
  }

  std::span<const std::uint8_t> code_;
  const FilterFrameLayout& layout_;
  std::size_t pos_ = 0;
};

bool Decoder::Parse(int depth, std::uint32_t& out) {
  if (depth >= kPlanNestingLimit) return false;
  const std::uint8_t* const p = code_.data();
  const std::size_t n = code_.size();
  FilterResultCode rc = kFilterMatchAny;
  for (;;) {
    if (pos_ >= n) {  // past the end: the trailer
      pos_ = n;
      out = Leaf(Expr::kNever, rc);
      return true;
    }
    const std::uint8_t op = p[pos_++];
    if (op < kOpResult || op > kOpTimeReached) continue;  // no effect
    const std::size_t left = n - pos_;
    Step test;
    switch (op) {
      case kOpResult:
        if (left < 2) break;
        rc = static_cast<FilterResultCode>(p[pos_] << 8 | p[pos_ + 1]);
        pos_ += 2;
        // Codes below 0xFFFF as signed numbers (0x8000-0xFFFE) are left to the interpreter,
        // which takes 0xFFFF as the lowest code; the compiler never makes them.
        if (rc != kFilterMatchAny && (rc & 0x8000) != 0) return false;
        continue;
      case kOpTrailer:
      case kOpReject:
        out = Leaf(Expr::kNever, rc);
        return true;
      case kOpAccept:
        out = Leaf(Expr::kAlways, rc);
        return true;
      case kOpAnd:
      case kOpOr: {
        if (left < 1) break;
        const std::uint8_t count = p[pos_++];
        std::uint32_t group[kMaxFilterGroup];
        for (unsigned i = 0; i < count; ++i) {
          if (!Parse(depth + 1, group[i])) return false;
        }
        Expr e;
        e.kind = op == kOpAnd ? Expr::kAnd : Expr::kOr;
        e.rc = rc;
        e.first = static_cast<std::uint32_t>(members.size());
        e.count = count;
        members.insert(members.end(), group, group + count);
        out = Add(e);
        return true;
      }
      case kOpNot: {
        std::uint32_t member;
        if (!Parse(depth + 1, member)) return false;
        Expr e;
        e.kind = Expr::kNot;
        e.rc = rc;
        e.first = static_cast<std::uint32_t>(members.size());
        e.count = 1;
        members.push_back(member);
        out = Add(e);
        return true;
      }
      case kOpCompare: {
        if (left < 4) break;
        const auto offset = static_cast<std::uint16_t>(p[pos_] | p[pos_ + 1] << 8);
        test.want = p[pos_ + 2];
        test.mask = p[pos_ + 3];
        pos_ += 4;
        if (offset & kAppleTalkRelative) {
          static constexpr std::uint8_t kRelative[7] = {0, 4, 5, 0, 1, 2, 3};
          const unsigned field = offset & 0x7FFFu;
          if (field == 0 || field > 6) {  // names no byte: never holds
            out = Leaf(Expr::kNever, rc);
            return true;
          }
          test.op = FilterPlan::kRelativeCompare;
          test.offset = kRelative[field];
          hasRelativeCompare = true;
        } else {
          test.op = FilterPlan::kCompare;
          test.width = 1;
          test.offset = offset;
          test.code = Moves(offset);
        }
        out = Test(test, rc);
        return true;
      }
      case kOpCrcErrors:
      case kOpSizeErrors:
      case kOpAlways1:
      case kOpAlways2: {
        const FilterStatusTest& t = layout_.statusTests[op - kOpCrcErrors];
        switch (t.kind) {
          case FilterStatusTest::kAlways:
            out = Leaf(Expr::kAlways, rc);
            return true;
          case FilterStatusTest::kFlags:
            test.op = FilterPlan::kFlags;
            test.mask = t.mask;
            break;
          case FilterStatusTest::kFrameByte:
            test.op = FilterPlan::kCompare;
            test.width = 1;
            test.offset = t.offset;
            test.code = Moves(t.offset);
            test.want = t.want;
            test.mask = t.mask;
            break;
        }
        out = Test(test, rc);
        return true;
      }
      case kOpIsAppleTalkLong:
      case kOpIsAppleTalkShort:
      case kOpIsDecnet:
        test.op = op == kOpIsAppleTalkLong    ? FilterPlan::kAppleTalkLong
                  : op == kOpIsAppleTalkShort ? FilterPlan::kAppleTalkShort
                                              : FilterPlan::kDecnet;
        out = Test(test, rc);
        return true;
      case kOpIsIp:
        // The IP classification is a fixed byte test: the type word 08 00, or the SNAP header.
        test.op = FilterPlan::kCompare;
        test.width = layout_.ipHeader.width;
        test.offset = layout_.ipHeader.offset;
        test.code = Moves(layout_.ipHeader.offset);
        test.want = layout_.ipHeader.want;
        test.mask = layout_.ipHeader.mask;
        out = Test(test, rc);
        return true;
      case kOpTaxon:
        if (left < 2) break;
        test.op = FilterPlan::kTaxon;
        test.code = static_cast<std::uint16_t>(p[pos_] | p[pos_ + 1] << 8);
        pos_ += 2;
        out = Test(test, rc);
        return true;
      case kOpTimeReached: {
        if (left < 4) break;
        const auto when = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(p[pos_]) | static_cast<std::uint32_t>(p[pos_ + 1]) << 8 |
            static_cast<std::uint32_t>(p[pos_ + 2]) << 16 | static_cast<std::uint32_t>(p[pos_ + 3]) << 24);
        pos_ += 4;
        test.op = FilterPlan::kTimeReached;
        test.want = static_cast<std::uint64_t>(static_cast<std::int64_t>(when));
        out = Test(test, rc);
        return true;
      }
      default:
        continue;
    }
    // An operation whose operand bytes run past the end of the program: 0, and the rest of the
    // program reads as the trailer.
    pos_ = n;
    out = Leaf(Expr::kNever, rc);
    return true;
  }
}

// ---- steps

// Where a non-zero value v of an expression leads. Every leaf gives 0 or its level's code, so v
// is known for each leaf while building, and so is the step it leads to.
struct Sink {
  enum Kind : std::uint8_t {
    kReturn,  // v is the program's result
    kGoto,    // only "non-zero" counts: go to `target`
    kMax,     // v becomes the larger (signed) of v and `rc`; 0 goes to `zero`, else on to `parent`
  };
  Kind kind;
  std::uint32_t target = 0;
  FilterResultCode rc = 0;
  std::uint32_t zero = 0;
  const Sink* parent = nullptr;
};

// Builds the steps backwards: every step is made after the steps it jumps to, so reversing the
// order of making gives forward jumps only.
class Generator {
 public:
  explicit Generator(const Decoder& decoder) : d_(decoder) {}

  std::uint32_t Generate(std::uint32_t root) {
    const Sink top{Sink::kReturn};
    return Gen(root, top, Result(kFilterNoMatch));
  }

  std::vector<Step> steps;

 private:
  std::uint32_t Result(FilterResultCode code) {
    const auto [it, added] = results_.try_emplace(code, static_cast<std::uint32_t>(steps.size()));
    if (added) {
      Step s;
      s.op = FilterPlan::kResult;
      s.code = code;
      steps.push_back(s);
    }
    return it->second;
  }

  std::uint32_t Test(Step test, std::uint32_t onTrue, std::uint32_t onFalse) {
    if (onTrue == onFalse && WithoutEffect(test.op, d_.hasRelativeCompare)) return onTrue;
    test.onTrue = onTrue;
    test.onFalse = onFalse;
    steps.push_back(test);
    return static_cast<std::uint32_t>(steps.size() - 1);
  }

  // The step that a non-zero value v leads to.
  std::uint32_t Resolve(const Sink* sink, FilterResultCode v) {
    for (;;) {
      switch (sink->kind) {
        case Sink::kReturn:
          return Result(v);
        case Sink::kGoto:
          return sink->target;
        case Sink::kMax:
          v = SignedMax(sink->rc, v);
          if (v == kFilterNoMatch) return sink->zero;
          sink = sink->parent;
          break;
      }
    }
  }

  // What a leaf's level code leads to when the leaf holds (a code of 0 is no match).
  std::uint32_t OnCode(const Sink& sink, FilterResultCode rc, std::uint32_t onZero) {
    return rc == kFilterNoMatch ? onZero : Resolve(&sink, rc);
  }

  // The first step of expression `e`, whose non-zero values lead through `sink` and whose 0
  // leads to `onZero`.
  std::uint32_t Gen(std::uint32_t index, const Sink& sink, std::uint32_t onZero) {
    const Expr& e = d_.exprs[index];
    const std::uint32_t* m = d_.members.data() + e.first;
    switch (e.kind) {
      case Expr::kNever:
        return onZero;
      case Expr::kAlways:
        return OnCode(sink, e.rc, onZero);
      case Expr::kTest:
        return Test(e.test, OnCode(sink, e.rc, onZero), onZero);
      case Expr::kNot: {
        const Sink member{Sink::kGoto, onZero};
        return Gen(m[0], member, OnCode(sink, e.rc, onZero));
      }
      case Expr::kAnd: {
        if (e.count == 0) return OnCode(sink, e.rc, onZero);
        // The last member's value, raised to the group's code, is the group's value.
        const Sink last{Sink::kMax, 0, e.rc, onZero, &sink};
        std::uint32_t next = Gen(m[e.count - 1], last, onZero);
        for (std::uint32_t i = e.count - 1; i-- > 0;) {
          const Sink member{Sink::kGoto, next};
          next = Gen(m[i], member, onZero);
        }
        return next;
      }
      case Expr::kOr: {
        // The first non-zero member's value, raised to the group's code, is the group's value.
        const Sink member{Sink::kMax, 0, e.rc, onZero, &sink};
        std::uint32_t next = onZero;
        for (std::uint32_t i = e.count; i-- > 0;) next = Gen(m[i], member, next);
        return next;
      }
    }
    return onZero;
  }

  const Decoder& d_;
  std::unordered_map<FilterResultCode, std::uint32_t> results_;  // the step giving each code
};

// Joins compare `b` into compare `a` when both must hold and together span at most eight bytes.
bool MergeCompares(Step& a, const Step& b) noexcept {
  if (a.code != b.code) return false;  // one moves past a routing field, the other does not
  const std::uint32_t lo = std::min(a.offset, b.offset);
  const std::uint32_t hi = std::max(a.offset + a.width, b.offset + b.width);
  if (hi - lo > 8) return false;
  const unsigned shiftA = 8 * (a.offset - lo), shiftB = 8 * (b.offset - lo);
  const std::uint64_t maskA = a.mask << shiftA, maskB = b.mask << shiftB;
  const std::uint64_t wantA = (a.want << shiftA) & maskA, wantB = (b.want << shiftB) & maskB;
  if ((wantA ^ wantB) & maskA & maskB) return false;  // the two can never both hold; leave them
  a.offset = lo;
  a.width = static_cast<std::uint8_t>(hi - lo);
  a.mask = maskA | maskB;
  a.want = wantA | wantB;
  return true;
}

}  // namespace

std::shared_ptr<const FilterPlan> FilterPlan::Build(std::span<const std::uint8_t> code,
                                                   const FilterFrameLayout& layout) {
  Decoder decoder(code, layout);
  std::uint32_t root = 0;
  if (!decoder.Decode(root)) return nullptr;
  Generator gen(decoder);
  const std::uint32_t entry = gen.Generate(root);
  std::vector<Step>& made = gen.steps;  // every jump goes to an earlier step
  if (made.size() >= kResultJump) return nullptr;

  // Compares that must hold one after another (the first leads to the second when it holds, and
  // both lead to the same step when they do not) become one. Taken from the entry's end, so a
  // compare takes in its successors while they are still as made.
  for (std::size_t i = made.size(); i-- > 0;) {
    Step& a = made[i];
    if (a.op != kCompare) continue;
    for (;;) {
      const Step& b = made[a.onTrue];
      if (b.op != kCompare || b.onFalse != a.onFalse || !MergeCompares(a, b)) break;
      a.onTrue = b.onTrue;
    }
  }

  // A test without effect whose two ways meet (after merging) is no test.
  auto follow = [&](std::uint32_t at) {
    while (made[at].op != kResult && made[at].onTrue == made[at].onFalse &&
           WithoutEffect(made[at].op, decoder.hasRelativeCompare)) {
      at = made[at].onTrue;
    }
    return at;
  };

  // The steps reachable from the entry, entry first, each before the steps it jumps to. Jumps to
  // results carry the code, so result steps are left out (unless the plan is one).
  const std::uint32_t start = follow(entry);
  std::vector<std::uint32_t> newIndex(made.size(), UINT32_MAX);
  std::vector<bool> reached(made.size(), false);
  reached[start] = true;
  auto plan = std::make_shared<FilterPlan>();
  plan->layout_ = &layout;
  for (std::size_t i = start + 1; i-- > 0;) {
    if (!reached[i]) continue;
    Step& s = made[i];
    if (s.op == kResult && i != start) continue;
    if (s.op != kResult) {
      s.onTrue = follow(s.onTrue);
      s.onFalse = follow(s.onFalse);
      reached[s.onTrue] = reached[s.onFalse] = true;
    }
    newIndex[i] = static_cast<std::uint32_t>(plan->steps_.size());
    plan->steps_.push_back(s);
  }
  auto target = [&](std::uint32_t at) {
    return made[at].op == kResult ? kResultJump | made[at].code : newIndex[at];
  };
  for (Step& s : plan->steps_) {
    if (s.op == kResult) continue;
    s.onTrue = target(s.onTrue);
    s.onFalse = target(s.onFalse);
  }
  // Every jump must go forward and stay inside: then every run ends.
  const std::size_t count = plan->steps_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Step& s = plan->steps_[i];
    if (s.op == kResult) continue;
    for (const std::uint32_t next : {s.onTrue, s.onFalse}) {
      if ((next & kResultJump) == 0 && (next <= i || next >= count)) return nullptr;
    }
  }
  return plan;
}

namespace {

// Runs the steps of a plan from `s` on: every kind of step, with the per-call context of the
// classifications (none of which has run before `s`). `frame` names the plan's layout; `shift` is
// its routing length.
[[gnu::noinline]] FilterResultCode RunFrom(const Step* const steps, const Step* s, const FilterFrame& frame,
                                           std::size_t shift) noexcept {
  const zw::ByteView bytes = frame.bytes;
  const FilterFrameLayout& layout = *frame.layout;
  FilterEvalContext context;
  for (;;) {
    bool holds;
    switch (s->op) {
      case FilterPlan::kResult:
        return s->code;
      case FilterPlan::kCompare: {
        const std::size_t at = s->offset + (shift & s->code);
        std::uint64_t x = 0;
        if (bytes.Has(at, 8)) {
          std::memcpy(&x, bytes.data() + at, 8);
        } else if (bytes.Has(at, s->width)) {
          const std::uint8_t* q = bytes.data() + at;
          for (unsigned k = 0; k < s->width; ++k) x |= std::uint64_t{q[k]} << (8 * k);
        } else {
          holds = false;
          break;
        }
        holds = ((x ^ s->want) & s->mask) == 0;
        break;
      }
      case FilterPlan::kRelativeCompare: {
        const std::size_t at = layout.Moved(std::size_t{context.appleTalkBase} + s->offset, shift);
        holds = bytes.Has(at, 1) && ((bytes.data()[at] ^ s->want) & s->mask) == 0;
        break;
      }
      case FilterPlan::kFlags:
        holds = (frame.flags & s->mask) != 0;
        break;
      case FilterPlan::kAppleTalkLong:
        holds = FilterIsAppleTalkLong(frame, context);
        break;
      case FilterPlan::kAppleTalkShort:
        holds = FilterIsAppleTalkShort(frame, context);
        break;
      case FilterPlan::kDecnet:
        holds = FilterIsDecnet(frame, context);
        break;
      case FilterPlan::kTaxon:
        holds = TaxonIsA(frame.protocol, s->code);
        break;
      case FilterPlan::kTimeReached: {
        const auto now = static_cast<std::int32_t>(static_cast<std::uint32_t>(FilterClockNow()));
        holds = now >= static_cast<std::int32_t>(static_cast<std::int64_t>(s->want));
        break;
      }
      default:
        return kFilterNoMatch;
    }
    const std::uint32_t next = holds ? s->onTrue : s->onFalse;
    if (next & FilterPlan::kResultJump) return static_cast<FilterResultCode>(next);
    s = steps + next;
  }
}

// Runs the steps of a plan on one frame. Compares of frame bytes the frame holds eight bytes
// from, most of what capture filters test, are taken here; the first step of another kind hands
// the run over to RunFrom.
[[gnu::always_inline]] inline FilterResultCode RunSteps(const Step* const steps, const FilterFrame& frame) noexcept {
  const zw::ByteView bytes = frame.bytes;
  const std::size_t shift = frame.layout->RoutingShift(bytes, frame.flags);
  if (bytes.size() < 8) [[unlikely]] return RunFrom(steps, steps, frame, shift);
  const std::size_t last8 = bytes.size() - 8;  // the last offset from which eight bytes are held
  const Step* s = steps;
  for (;;) {
    const std::size_t at = s->offset + (shift & s->code);
    if (s->op != FilterPlan::kCompare || at > last8) [[unlikely]] {
      return RunFrom(steps, s, frame, shift);
    }
    std::uint64_t x;
    std::memcpy(&x, bytes.data() + at, 8);
    const std::uint32_t next = ((x ^ s->want) & s->mask) == 0 ? s->onTrue : s->onFalse;
    if (next & FilterPlan::kResultJump) return static_cast<FilterResultCode>(next);
    s = steps + next;
  }
}

}  // namespace

FilterResultCode FilterPlan::Evaluate(const FilterFrame& frame) const noexcept {
  FilterFrame own = frame;
  own.layout = layout_;
  return RunSteps(steps_.data(), own);
}

FilterResultCode FilterPack::Evaluate(const PacketRecord& record) const noexcept {
  return steps_ ? RunSteps(steps_, FilterFrame::Of(record, plan_->Layout())) : EvalFilterCode(record, Code());
}

FilterResultCode FilterPack::Evaluate(const FilterFrame& frame) const noexcept {
  return steps_ ? plan_->Evaluate(frame) : EvalFilterCode(frame, Code());
}

}  // namespace zx
