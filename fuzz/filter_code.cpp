// The filter byte-code interpreter on fuzzed programs and frames. The input is a record flag
// byte, a protocol-tree id (two bytes, low first), a program (a part: 32-bit length, bytes) and
// the frame (the rest). Program and record each live in a heap block of exactly their size, so
// that a read past either is caught by the address sanitizer.
//
// Checked: evaluation stays inside both; from every position of the program, skipping one
// expression moves the cursor exactly as far as evaluating it does; the nesting counter is
// back at zero after each evaluation; the evaluation from the start is what EvalFilterCode gives;
// the prepared form of the program (when the plan builder takes it) gives the same code.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "analyzer/filters/FilterPack.h"
#include "analyzer/filters/FilterPlan.h"
#include "analyzer/base/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::int64_t FixedClock() noexcept { return 1'000'000'000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    zx::SetFilterClock(&FixedClock);
    return zx::InitTaxons();
  }();
  ZW_FUZZ_CHECK(ready);

  zw::fuzz::InputSplitter in(data, size);
  const std::uint8_t flags = in.Byte();
  const auto protocol = static_cast<zx::TaxonId>(in.Byte() | in.Byte() << 8);
  const std::span<const std::uint8_t> programPart = in.Part();
  std::span<const std::uint8_t> framePart = in.Rest();
  if (framePart.size() > 0xFFFF) framePart = framePart.first(0xFFFF);

  // The program in a block of its own size.
  auto programBlock = std::make_unique<std::uint8_t[]>(programPart.size());
  if (!programPart.empty()) std::memcpy(programBlock.get(), programPart.data(), programPart.size());
  const std::span<const std::uint8_t> program(programBlock.get(), programPart.size());

  // The record: header and exactly the held bytes.
  auto recordBlock = std::make_unique<std::uint8_t[]>(sizeof(zx::PacketRecord) + framePart.size());
  zx::PacketRecord header{};
  header.protocol = protocol;
  header.length = static_cast<std::uint16_t>(framePart.size());
  header.flags = flags;
  std::memcpy(recordBlock.get(), &header, sizeof header);
  if (!framePart.empty()) std::memcpy(recordBlock.get() + sizeof header, framePart.data(), framePart.size());
  const auto& record = *reinterpret_cast<const zx::PacketRecord*>(recordBlock.get());
  ZW_FUZZ_CHECK(record.HeldLength() == framePart.size());

  const zx::FilterResultCode whole = zx::EvalFilterCode(record, program);
  if (const auto plan = zx::FilterPlan::Build(program)) ZW_FUZZ_CHECK(plan->Evaluate(record) == whole);
  const std::size_t starts = program.size() < 4096 ? program.size() + 1 : 4096;
  for (std::size_t start = 0; start < starts; ++start) {
    zx::FilterCursor eval{program, start}, skip{program, start};
    zx::FilterEvalContext context;
    const zx::FilterResultCode v = zx::FilterPack::Evaluate(record, eval, context);
    zx::SkipFilterExprs(skip, 1);
    ZW_FUZZ_CHECK(eval.pos == skip.pos);
    ZW_FUZZ_CHECK(eval.pos <= program.size());
    ZW_FUZZ_CHECK(context.depth == 0);
    if (start == 0 && !program.empty()) ZW_FUZZ_CHECK(v == whole);
  }
  return 0;
}
