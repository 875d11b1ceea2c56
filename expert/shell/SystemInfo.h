#pragma once
// What the System Information window and the error window show: the machine's processor,
// operating system and memory (read from /proc and uname), size texts, and the two lines that
// describe an exception.

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

struct MemoryStatus {
  std::uint64_t totalBytes = 0;
  int loadPercent = 0;  // 100 - available / total, rounded
};
// Parses /proc/meminfo text (MemTotal and MemAvailable, in kB). Zeros when they are missing.
MemoryStatus ParseMemInfo(std::string_view text);
MemoryStatus ReadMemoryStatus();

struct SystemDescription {
  std::string architecture;  // uname machine ("x86_64")
  std::string processor;     // /proc/cpuinfo "model name", or "Unknown Type"
  std::string platform;      // uname sysname ("Linux")
  std::string version;       // uname release
};
SystemDescription ReadSystemDescription();
// The "model name" of the first processor in /proc/cpuinfo text, or "".
std::string ProcessorModelName(std::string_view cpuinfo);

// A byte count: above 1 GiB in GB, above 1 MiB in MB, above 1 KiB in KB (two decimals), else "n B".
std::string MemorySizeText(std::uint64_t bytes);

// The error window's lines. `isException`: the object is one of the program's exceptions (it
// carries a message); otherwise the message is ignored. Each line is cut to 255 characters.
struct ExceptionLines {
  std::string first, second;
};
ExceptionLines DescribeException(std::string_view className, std::string_view message, bool isException,
                                 std::string_view modulePath, std::uintptr_t address);

}  // namespace tw
