#pragma once
// The prepared form of a filter program: the byte code decoded once, when its pack is finished,
// into a flat array of fixed-width steps that the receive thread runs for every frame.
//
// The byte code is nested and variable-length, and interpreting it in place costs more per frame
// than the tests it makes. The prepared form keeps only those tests. Each step is one test of the
// frame (a masked compare of up to eight consecutive frame bytes, an AppleTalk-relative compare,
// a record flag test, a classification, a protocol-tree test, a time test) with where to go when
// it holds and where to go when it does not: a later step, or the end of the run with a result
// code carried in the jump itself. Every jump goes forward, so a run ends after at most one pass
// over the array, and a group decided early costs nothing more: its other members are simply
// not on the path taken.
//
// A plan is built for one edition's frame layout. On Token Ring, compares of bytes at or past the
// routing field's place carry a mark, and a run adds the frame's routing length to them (one
// shift per run); compares on the two sides of that place are never merged.
//
// Building the steps follows the interpreter's rules exactly: members are tested in the order the
// program gives and a group stops where the interpreter stops, so the classifications (which
// fill the per-call caches and set the AppleTalk base) run exactly when they run there. What the
// AND, OR, NOT and 0xA0 levels do to the result code is worked out while building, because every
// leaf gives either 0 or its level's code: each final step carries the code the interpreter
// would give on that path. On top of that:
//  - a leaf that always holds or never holds, a test whose two ways lead to the same step (when
//    it has no effect on the call's state), and groups that only pass a value on take no step;
//  - the IP classification is the compare of the type word with 0x0800 that it is;
//  - absolute compares tested one after another, each needed by the next (both fail to the same
//    step), that lie within eight bytes of each other become one masked compare with one bounds
//    check (the record holds all of them exactly when it holds the last one).
// Programs the builder does not take (nesting near the interpreter's limit, result codes that are
// negative as signed numbers other than 0xFFFF) stay unprepared and are interpreted.
//
// Running a plan allocates nothing, calls nothing through a pointer except the time test's
// clock, takes no lock and writes only its own per-call context on the stack, so any number of
// threads may run one plan at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analyzer/filters/FilterPack.h"

namespace zx {

// The frame classifications and the clock of the interpreter, shared with the prepared form so
// that both give the same answers (each classification computed once per call, in the context).
bool FilterIsAppleTalkLong(const FilterFrame& frame, FilterEvalContext& context) noexcept;
bool FilterIsAppleTalkShort(const FilterFrame& frame, FilterEvalContext& context) noexcept;
bool FilterIsDecnet(const FilterFrame& frame, FilterEvalContext& context) noexcept;
// The current calendar time in seconds from the installed filter clock.
std::int64_t FilterClockNow() noexcept;

// One step of a plan: 32 bytes, no pointers.
struct FilterPlanStep {
  std::uint8_t op = 0;         // FilterPlan::Op
  std::uint8_t width = 0;      // kCompare: bytes compared, 1-8
  std::uint16_t code = 0;      // kResult: the result code; kTaxon: the Taxon id; kCompare: 0xFFFF
                               // when the bytes move past a routing field, else 0
  std::uint32_t offset = 0;    // kCompare: first frame byte; kRelativeCompare: offset from the base
  std::uint32_t onTrue = 0;    // the next step when the test holds, or kResultJump | code
  std::uint32_t onFalse = 0;   // the next step when it does not, or kResultJump | code
  std::uint64_t want = 0;      // kCompare: the bytes, first byte lowest; kTimeReached: the time
  std::uint64_t mask = 0;      // kCompare: the bits that count, same order; kFlags: the bits
};

class FilterPlan {
 public:
  // The kinds of step.
  enum Op : std::uint8_t {
    kResult,           // gives `code`
    kCompare,          // the frame holds bytes [offset, offset + width) and they match want under mask
    kRelativeCompare,  // the byte at the AppleTalk base + offset matches want under mask
    kFlags,            // the record flags have any bit of `mask`
    kAppleTalkLong,    // classifications, computed once per call
    kAppleTalkShort,
    kDecnet,
    kTaxon,            // the record's protocol is `code` or below it in the protocol tree
    kTimeReached,      // the clock is at or past `want` (signed 32-bit seconds)
  };

  // A jump with this bit set ends the run with the code in its low 16 bits.
  static constexpr std::uint32_t kResultJump = 0x8000'0000u;

  using Step = FilterPlanStep;

  // Decodes `code` into a plan for frames of `layout`; null when the program is one the builder
  // does not take.
  static std::shared_ptr<const FilterPlan> Build(std::span<const std::uint8_t> code,
                                                 const FilterFrameLayout& layout = CurrentFilterLayout());

  // The result code the interpreter gives for this program on `frame` seen through the plan's
  // layout (the frame's own layout is not consulted).
  FilterResultCode Evaluate(const FilterFrame& frame) const noexcept;
  FilterResultCode Evaluate(const PacketRecord& record) const noexcept {
    return Evaluate(FilterFrame::Of(record, *layout_));
  }
  const FilterFrameLayout& Layout() const noexcept { return *layout_; }

  // The steps, the first step first. A plan whose result does not depend on the frame is one
  // kResult step; otherwise kResult steps do not occur (tests jump to results directly).
  std::span<const Step> Steps() const noexcept { return steps_; }

 private:
  std::vector<Step> steps_;  // every jump goes to a later step
  const FilterFrameLayout* layout_ = &kEthernetFilterLayout;
};

}  // namespace zx
