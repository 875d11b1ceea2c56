#pragma once
// What the program tests share: the one QApplication, and private folders for a run of the program.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {

inline QApplication& MainTestApp() { return zw::test::QtTestApp(); }

// Private XDG folders and driver socket for one run of the program.
class ProgramFolders {
 public:
  ProgramFolders()
      : config_("XDG_CONFIG_HOME", (folder_ / "config").string()),
        data_("XDG_DATA_HOME", (folder_ / "data").string()),
        cache_("XDG_CACHE_HOME", (folder_ / "cache").string()),
        runtime_("XDG_RUNTIME_DIR", Runtime().string()),
        socket_("VANE_SOCKET", (folder_ / "vane.sock").string()) {}

  std::filesystem::path Runtime() const {
    const std::filesystem::path runtime = folder_ / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    return runtime;
  }
  std::filesystem::path Path(const std::string& name) const { return folder_ / name; }

  // Settings that name the capture adapter, so that a file given at start opens at once.
  void NameAdapter(const std::string& adapter) const {
    std::filesystem::create_directories(folder_ / "config" / "zwgroup");
    std::ofstream(folder_ / "config" / "zwgroup" / "zx.conf")
        << "ZW settings 1\n\n[Software\\ZW Group\\CableVane\\3.5\\Adapter]\n\"AdapterName\"=sz:\"" << adapter
        << "\"\n\nZW settings end\n";
  }

 private:
  zw::test::TestFolder folder_;
  zw::test::ScopedEnv config_, data_, cache_, runtime_, socket_;
};

}  // namespace zx::test
