// The decoder index fed a script and an index file for it: a flag byte (bit 0: the index file
// is older than the script), the script text and the index file text as length-prefixed parts,
// and the rest as names to look up, one per line. Whatever the index file says, a name found
// must point into that very script, and its decoder's lines and table entries must read without
// running past the script.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "analyzer/decode/Decode.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/OperationLine.h"
#include "fuzz/DecodeEngineFuzz.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  zw::fuzz::SetUpDecodeEngineOnce();
  zw::fuzz::ClearScratch();
  zx::ResetDecodeEngineForTests();

  zw::fuzz::InputSplitter input(data, size);
  const std::uint8_t flags = input.Byte();
  const std::string_view script = zw::fuzz::AsText(input.Part());
  const std::string_view index = zw::fuzz::AsText(input.Part());
  const std::string_view names = zw::fuzz::AsText(input.Rest());

  const fs::path scriptPath = zx::DecodesFolder() / "FUZZ.TXT";
  const fs::path indexPath = zx::DecoderIndexFolder() / "FUZZ.IDX";
  std::error_code ec;
  fs::create_directories(scriptPath.parent_path(), ec);
  fs::create_directories(indexPath.parent_path(), ec);
  zw::fuzz::WriteScratchFile("program/DECODES/FUZZ.TXT",
                             {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  // The index file names the script's real path wherever the input says "@", so that inputs
  // reach the checks behind the path field.
  std::string indexText;
  for (char c : index) {
    if (c == '@') indexText += scriptPath.string();
    else indexText += c;
  }
  zw::fuzz::WriteScratchFile(fs::relative(indexPath, zw::fuzz::ScratchFolder()).string(),
                             {reinterpret_cast<const std::uint8_t*>(indexText.data()), indexText.size()});
  const auto scriptTime = fs::last_write_time(scriptPath, ec);
  const auto shift = std::chrono::seconds((flags & 1u) != 0 ? -10 : 10);
  fs::last_write_time(indexPath, scriptTime + shift, ec);

  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto found = zx::LookupDecoder(name);
    if (!found) continue;
    ZW_FUZZ_CHECK(found->path == scriptPath.string());
    ZW_FUZZ_CHECK(found->position <= script.size());

    zx::Decode decode(name);
    zx::dcData line;
    for (int lines = 0; decode.good() && lines < 1000; ++lines) {
      zx::ReadOperationLine(decode, line);
      ZW_FUZZ_CHECK(decode.Tell() <= script.size());
    }
    zx::StrInd table(name.size() > 4 && name.substr(name.size() - 4) == "_STR" ? name.substr(0, name.size() - 4)
                                                                              : name);
    for (int n = 0; n < 4; ++n) ZW_FUZZ_CHECK(table.GetEntry(n).size() <= script.size());
    for (int n = 0; n < 8 && !table.NextEntry().empty(); ++n) {
    }
  }
  return 0;
}
