#pragma once
// A program folder under `root` holding the decode scripts (*.TXT) of `decodes` (the shipped ones
// in data/decodes), made the program's folder, with the decoder index cache beside it: what the
// decode tests and benchmarks decode with. The caller resets the decode engine once its settings
// are in place (ResetDecodeEngineForTests).
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/AppPaths.h"

namespace zx::test {

inline std::filesystem::path UseDecodeScripts(const std::filesystem::path& root, const std::filesystem::path& decodes) {
  namespace fs = std::filesystem;
  const fs::path program = root / "program";
  fs::create_directories(program / "DECODES");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(decodes, ec)) {
    if (entry.path().extension() == ".TXT") {
      fs::copy_file(entry.path(), program / "DECODES" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
  }
  zw::SetProgramFolder(program);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  return program;
}

}  // namespace zx::test
