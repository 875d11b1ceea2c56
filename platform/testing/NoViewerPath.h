#pragma once
// Test support: a PATH under which the desktop opener finds no viewer. The folder holds the
// system's own xdg-open and nothing else, so the opener runs and ends in failure, as on a desktop
// without a program for the file; or, without the opener, it is not found at all.

#include <filesystem>
#include <string>

namespace zw::test {

// The folder `<parent>/<name>` made to be PATH; with `withOpener` it holds a link to xdg-open
// (empty when the system has none, so the caller can skip).
inline std::string NoViewerPath(const std::filesystem::path& parent, const std::string& name, bool withOpener) {
  const std::filesystem::path folder = parent / name;
  std::filesystem::create_directories(folder);
  if (!withOpener) return folder.string();
  for (const char* where : {"/usr/bin/xdg-open", "/bin/xdg-open", "/usr/local/bin/xdg-open"}) {
    std::error_code ec;
    if (!std::filesystem::exists(where, ec)) continue;
    std::filesystem::create_symlink(where, folder / "xdg-open", ec);
    return ec ? std::string() : folder.string();
  }
  return {};
}

}  // namespace zw::test
