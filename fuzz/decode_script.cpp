// A fuzzed decode script run against a fuzzed frame, from its decoder "Main", the way the decode
// window runs the shipped ones.
//
// Input: an options byte, the script as a length-prefixed part, then the frame.
//   options bit 0: rich text with the prologue; bit 1: the DecodeTrace setting on;
//           bit 2: the ShowOffsets setting on
// The frame is decoded three times in a row (registers carried over, the script's lines kept
// after the first), once on a fresh engine that runs value tables at once and once on a fresh
// engine that runs every line by itself. Checks: every decode ends (the engine's bounds), leaves
// the engine idle, and both ways give the same texts, condition flag and registers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "fuzz/DecodeEngineFuzz.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr std::size_t kMostFrameBytes = 1514;

struct Outcome {
  std::vector<std::string> texts;
  bool flg = false;
  std::array<std::int32_t, 32> g{};
};

Outcome Run(const std::vector<std::uint8_t>& record, std::uint8_t options, bool together) {
  zx::ResetDecodeEngineForTests();
  zx::dcState& s = zx::DecodeState();
  s.testRuns = together;
  zx::SetDecodeTrace((options & 2u) != 0);
  zx::SetShowOffsets((options & 4u) != 0);
  const bool rich = (options & 1u) != 0;
  Outcome outcome;
  for (int pass = 0; pass < 3; ++pass) {
    zx::Packet packet(*reinterpret_cast<const zx::PacketRecord*>(record.data()), 1, zx::kFilterMatchAny,
                      std::uint16_t{0});
    zx::DecodedPacket decoded(packet, "Main", rich, rich);
    ZW_FUZZ_CHECK(!s.decoding && s.nesting == 0 && s.currentDecoder == nullptr);
    outcome.texts.push_back(decoded.Text());
  }
  outcome.flg = s.flg;
  outcome.g = s.g;
  s.testRuns = true;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::fuzz::SetUpDecodeEngineOnce();
  zw::fuzz::ClearScratch();

  zw::fuzz::InputSplitter input(data, size);
  const std::uint8_t options = input.Byte();
  const auto script = input.Part();
  auto frame = input.Rest();
  if (frame.size() > kMostFrameBytes) frame = frame.first(kMostFrameBytes);
  std::error_code ec;
  std::filesystem::create_directories(zw::fuzz::ScratchFolder() / "program" / "DECODES", ec);
  zw::fuzz::WriteScratchFile("program/DECODES/FUZZ.TXT", script);

  zx::PacketRecord header{};
  header.length = static_cast<std::uint16_t>(frame.size());
  std::vector<std::uint8_t> record(sizeof header + frame.size());
  std::memcpy(record.data(), &header, sizeof header);
  if (!frame.empty()) std::memcpy(record.data() + sizeof header, frame.data(), frame.size());

  const Outcome together = Run(record, options, true);
  const Outcome alone = Run(record, options, false);
  for (std::size_t i = 0; i < together.texts.size() && i < alone.texts.size(); ++i) {
    const std::string& a = together.texts[i];
    const std::string& b = alone.texts[i];
    if (a == b) continue;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 200 ? at - 200 : 0;
    std::fprintf(stderr, "decode %zu differs at %zu:\n--- at once:\n%s\n--- one by one:\n%s\n", i + 1, at,
                 a.substr(from, 400).c_str(), b.substr(from, 400).c_str());
    break;
  }
  ZW_FUZZ_CHECK(together.texts == alone.texts);
  ZW_FUZZ_CHECK(together.flg == alone.flg);
  ZW_FUZZ_CHECK(together.g == alone.g);
  zx::SetDecodeTrace(false);
  zx::SetShowOffsets(false);
  return 0;
}
