// A fuzzed frame decoded with the shipped decode scripts and name file, as the decode window and
// the plug-ins' decode text do.
//
// Input: an options byte, a record byte, a length byte, then the frame.
//   options bit 0: Token Ring edition (else Ethernet)
//           bit 1: rich text; bit 2: with the prologue and epilogue
//           bit 3: the DecodeTrace setting on; bit 4: the ShowOffsets setting on
//           bit 5: the 802.3 flag the other way round from the receive path's rule
//           bit 6: decode through the plug-ins' entry point instead (plain, never asking)
//           bit 7: decode the frame a second time (registers carried over)
//   record byte: the record's second flag byte (sliced 0x20, padded own frame 0x02, ...)
//   length byte: bytes the record says the frame had beyond those held (0: held whole, with the
//                four check sequence bytes the receive path counts and holds as zeros)
// Checks: every decode ends (the engine's bounds), the engine is left idle, a rich text with
// prologue is framed by it, a held-short record ends with its note, the plug-in entry point
// answers and never shows a message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketRecord.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "fuzz/FuzzSupport.h"
#include "platform/AppPaths.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace {

namespace fs = std::filesystem;

// The shipped data, found from this file's own path in the source tree (the build passes
// absolute paths).
fs::path ShippedDecodes() { return fs::path(__FILE__).parent_path().parent_path() / "data" / "decodes"; }

// The shipped scripts and name file in a private program folder, set up once per process.
struct Engine {
  zw::RecordingMessageSink sink;
  zx::NmTab names;

  Engine() {
    setenv("TZ", "UTC0", 1);
    tzset();
    const fs::path program = zw::fuzz::ScratchFolder() / "program";
    fs::create_directories(program / "DECODES");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ShippedDecodes(), ec)) {
      if (entry.path().extension() == ".TXT") fs::copy_file(entry.path(), program / "DECODES" / entry.path().filename());
    }
    zw::SetProgramFolder(program);
    setenv("XDG_CACHE_HOME", (zw::fuzz::ScratchFolder() / "cache").c_str(), 1);
    zx::SetPrefsStores(zw::SettingsStore::InMemory());
    zx::SetMessageOwner(&sink, "ZX");
    const fs::path nameFile = ShippedDecodes().parent_path() / "config" / "ZX.NAM";
    if (fs::exists(nameFile)) names.Open(nameFile);
    zx::SetGlobalNameTable(&names);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Engine engine;
  zw::ByteView input(data, size);
  std::uint8_t options = 0, flags2 = 0, extra = 0;
  if (!input.TryU8(0, options) || !input.TryU8(1, flags2) || !input.TryU8(2, extra)) return 0;
  const zw::ByteView frame = input.Sub(3, 4500);

  const bool tokenRing = (options & 0x01) != 0;
  zx::SelectEdition(tokenRing ? zx::TokenRingEdition() : zx::EthernetEdition());
  zx::SetDecodeTrace((options & 0x08) != 0);
  zx::SetShowOffsets((options & 0x10) != 0);

  // The record as the receive path stores it, or held short as the record byte says.
  std::vector<std::uint8_t> held(frame.data(), frame.data() + frame.size());
  zx::PacketRecord header{};
  if (extra == 0) {
    held.resize(held.size() + 4, 0);
    header.length = static_cast<std::uint16_t>(held.size());
  } else {
    // A slice length of 0 would say that every byte is held: a held-short record holds some.
    if (held.empty()) return 0;
    header.length = static_cast<std::uint16_t>(held.size() + extra);
    header.sliceLength = static_cast<std::uint16_t>(held.size());
  }
  header.flags2 = flags2;
  std::uint16_t word = 0;
  const bool lengthWord = !tokenRing && frame.TryBE16(12, word) && word <= 1500;
  if (lengthWord != ((options & 0x20) != 0)) header.flags = zx::PacketRecord::kFlagIeee8023;
  std::vector<std::uint8_t> record(zx::RecordFootprint(held.size()));
  std::memcpy(record.data(), &header, sizeof header);
  if (!held.empty()) std::memcpy(record.data() + sizeof header, held.data(), held.size());
  zx::Packet packet(*reinterpret_cast<const zx::PacketRecord*>(record.data()), 0, zx::kFilterMatchAny, std::uint16_t{0});

  // A short frame this station sent is held whole (only its length was raised to the least the
  // wire carries): no note for it unless the slicing cut it too.
  const bool wholeOwnFrame = (flags2 & zx::PacketRecord::kFlag2PaddedOwn) != 0 && (flags2 & zx::PacketRecord::kFlag2Sliced) == 0;
  const bool heldShort = header.sliceLength != 0 && header.sliceLength < header.length && !wholeOwnFrame;
  const std::string note = (flags2 & zx::PacketRecord::kFlag2Sliced) != 0 ? "Packet slicing prevents further decode."
                                                                          : "Packet is too short for further decode.";
  const int runs = (options & 0x80) != 0 ? 2 : 1;
  for (int run = 0; run < runs; ++run) {
    packet.Rewind();
    if ((options & 0x40) != 0) {
      const std::size_t shown = engine.sink.shown().size();
      std::string text;
      ZW_FUZZ_CHECK(zx::DecodePacketTextForPlugin(packet, text));
      ZW_FUZZ_CHECK(engine.sink.shown().size() == shown);
      ZW_FUZZ_CHECK(!heldShort || text.find(note) != std::string::npos);
    } else {
      const bool rtf = (options & 0x02) != 0, prologue = (options & 0x04) != 0;
      const zx::DecodedPacket decoded(packet, zx::DecoderNamesFor(zx::CurrentEdition()).main, rtf, prologue);
      const std::string& text = decoded.Text();
      if (rtf && prologue) {
        ZW_FUZZ_CHECK(text.starts_with(zx::GetRtfHeader()));
        ZW_FUZZ_CHECK(text.ends_with(zx::GetRtfTrailer()));
      }
      ZW_FUZZ_CHECK(!heldShort || text.find(note) != std::string::npos);
    }
    ZW_FUZZ_CHECK(!zx::DecodeState().decoding);
    ZW_FUZZ_CHECK(!zx::DecodeState().queryUnknownTypes);
  }
  engine.sink.Clear();
  zx::SelectEdition(zx::EthernetEdition());
  return 0;
}
