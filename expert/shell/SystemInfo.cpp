#include "expert/shell/SystemInfo.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Utf8.h"

namespace tw {

namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::uint64_t KilobytesOf(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    if ((at == 0 || text[at - 1] == '\n') && at + key.size() < text.size() && text[at + key.size()] == ':') {
      std::uint64_t v = 0;
      for (std::size_t i = at + key.size() + 1; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] >= '0' && text[i] <= '9') v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
        else if (v) break;
      }
      return v;
    }
    at += key.size();
  }
  return 0;
}

}  // namespace

MemoryStatus ParseMemInfo(std::string_view text) {
  MemoryStatus s;
  const std::uint64_t total = KilobytesOf(text, "MemTotal");
  const std::uint64_t available = KilobytesOf(text, "MemAvailable");
  s.totalBytes = total * 1024;
  if (total > 0 && available <= total)
    s.loadPercent = static_cast<int>(std::lround(100.0 - static_cast<double>(available) * 100.0 / static_cast<double>(total)));
  return s;
}

MemoryStatus ReadMemoryStatus() { return ParseMemInfo(ReadText("/proc/meminfo")); }

std::string ProcessorModelName(std::string_view cpuinfo) {
  const std::size_t at = cpuinfo.find("model name");
  if (at == std::string_view::npos) return "";
  const std::size_t colon = cpuinfo.find(':', at);
  const std::size_t end = cpuinfo.find('\n', at);
  if (colon == std::string_view::npos || colon > end) return "";
  std::string_view v = cpuinfo.substr(colon + 1, end == std::string_view::npos ? std::string_view::npos : end - colon - 1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return std::string(v);
}

SystemDescription ReadSystemDescription() {
  SystemDescription d;
  struct utsname u {};
  if (uname(&u) == 0) {
    d.architecture = u.machine;
    d.platform = u.sysname;
    d.version = u.release;
  } else {
    d.architecture = "Unknown Architecture";
    d.platform = "Unknown Platform";
  }
  d.processor = ProcessorModelName(ReadText("/proc/cpuinfo"));
  if (d.processor.empty()) d.processor = "Unknown Type";
  return d;
}

std::string MemorySizeText(std::uint64_t bytes) {
  char buf[64];
  const double v = static_cast<double>(bytes);
  if (bytes > 1073741824ull) std::snprintf(buf, sizeof buf, "%.2f GB", v / 1073741824.0);
  else if (bytes > 1048576ull) std::snprintf(buf, sizeof buf, "%.2f MB", v / 1048576.0);
  else if (bytes > 1024ull) std::snprintf(buf, sizeof buf, "%.2f KB", v / 1024.0);
  else std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  return buf;
}

ExceptionLines DescribeException(std::string_view className, std::string_view message, bool isException,
                                 std::string_view modulePath, std::uintptr_t address) {
  std::string_view module = modulePath;
  if (const std::size_t slash = module.find_last_of('/'); slash != std::string_view::npos) module.remove_prefix(slash + 1);
  if (module.size() > 63) module = module.substr(0, 63);
  std::string text(isException ? message : std::string_view());
  const std::string ending = !text.empty() && text.back() != '.' ? "." : "";
  char addr[32];
  std::snprintf(addr, sizeof addr, "%08llX", static_cast<unsigned long long>(address));
  ExceptionLines lines;
  lines.first = "Exception " + std::string(className) + " in Module " + std::string(module) + " at " + addr + ".";
  lines.second = text + ending;
  for (std::string* l : {&lines.first, &lines.second})
    if (l->size() > 255) *l = std::string(zw::Utf8Prefix(*l, 255));
  return lines;
}

}  // namespace tw
