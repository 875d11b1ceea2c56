#pragma once
// Support for the plug-in host's tests: a plug-in folder filled with copies of the test plug-ins
// (real shared libraries built beside the tests), and the notification log kept in a test folder,
// where the test plug-ins write one line per message they receive.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/pluginhost/NotificationLog.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {

// A plug-in folder in a fresh test folder.
class PluginFolder {
 public:
  PluginFolder() { std::filesystem::create_directory(Path()); }
  std::filesystem::path Path() const { return root_ / "PLUGINS"; }
  // A copy of test plug-in `library` ("zxtest_echo", ...) named `fileName`, with `mode`.
  std::filesystem::path Add(const std::string& library, const std::string& fileName, mode_t mode = 0644) const {
    const std::filesystem::path target = Path() / fileName;
    std::filesystem::copy_file(std::filesystem::path(ZW_TEST_PLUGIN_DIR) / (library + ".so"), target,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
    return target;
  }
  const zw::test::TestFolder& Root() const { return root_; }

 private:
  zw::test::TestFolder root_;
};

// The notification log in a test folder, open for the life of the object.
class TestLog {
 public:
  TestLog() { OpenLogFile(folder_ / "log.txt"); }
  ~TestLog() { CloseLogFile(); }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  // The lines written so far, without their "\r\n".
  std::vector<std::string> Lines() const {
    const std::string text = zw::test::ReadFile(folder_ / "log.txt");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  // The lines that start with `prefix` ("Echo " for the plug-in named Echo), in order.
  std::vector<std::string> LinesOf(std::string_view prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines())
      if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
  }
  // The message codes a plug-in logged, in order.
  std::vector<int> MessagesOf(const std::string& name) const {
    std::vector<int> codes;
    for (const std::string& line : LinesOf(name + " ")) codes.push_back(std::stoi(line.substr(name.size() + 1)));
    return codes;
  }
  void Clear() const { ClearLog(); }

 private:
  zw::test::TestFolder folder_;
};

// How the test plug-ins print a pointer.
inline std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace zx::test
