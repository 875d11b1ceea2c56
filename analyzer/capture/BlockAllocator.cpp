#include "analyzer/capture/BlockAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zx {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The value of a "Name:   123 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MeminfoField(std::string_view meminfo, std::string_view name) {
  std::size_t pos = 0;
  while (pos < meminfo.size()) {
    std::size_t eol = meminfo.find('\n', pos);
    std::string_view line = meminfo.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? meminfo.size() : eol + 1;
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    std::string_view rest = Trim(line.substr(name.size() + 1));
    std::size_t space = rest.find(' ');
    std::optional<std::uint64_t> number = ParseNumber(rest.substr(0, space));
    if (!number) return std::nullopt;
    bool kilobytes = space != std::string_view::npos && Trim(rest.substr(space)) == "kB";
    if (kilobytes && *number > UINT64_MAX / 1024) return UINT64_MAX;
    return kilobytes ? *number * 1024 : *number;
  }
  return std::nullopt;
}

class SystemAllocator final : public BlockAllocator {
 public:
  void* Allocate(std::size_t bytes) noexcept override {
    if (bytes == 0) return nullptr;
    // Refuse at once what the system could not back; the page faults of a block that large
    // would otherwise wake the out-of-memory killer instead of reporting a failure.
    if (std::optional<std::uint64_t> room = BackableMemory(); room && bytes > *room) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    if (!Populate(block, bytes)) {
      munmap(block, bytes);
      return nullptr;
    }
    return block;
  }

  void Free(void* block, std::size_t bytes) noexcept override {
    if (block) munmap(block, bytes);
  }

 private:
  // Makes every page of the block present and writable now, so that the receive thread never
  // pays for a first write. MADV_POPULATE_WRITE backs the pages (and fails cleanly when there
  // is no memory, where touching would kill the process); kernels before 5.14 do not know it.
  // Each page is then written once as well: under some hypervisors the first write to a page
  // stays expensive after populating (measured at 2-3 µs per full-size frame on a capture, so
  // a busy link was dropping frames), and the block is fresh zeroed memory, so writing 0
  // changes nothing.
  static bool Populate(void* block, std::size_t bytes) noexcept {
    int rc;
    do {
      rc = madvise(block, bytes, MADV_POPULATE_WRITE);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINVAL) return false;
    long page = sysconf(_SC_PAGESIZE);
    std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    auto* bytesOf = static_cast<volatile std::uint8_t*>(block);
    for (std::size_t offset = 0; offset < bytes; offset += step) bytesOf[offset] = 0;
    return true;
  }
};

}  // namespace

BlockAllocator& SystemBlockAllocator() {
  static SystemAllocator allocator;
  return allocator;
}

std::optional<std::uint64_t> AvailableFromMeminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> available = MeminfoField(meminfo, "MemAvailable");
  if (!available) return std::nullopt;
  std::uint64_t swap = MeminfoField(meminfo, "SwapFree").value_or(0);
  return swap > UINT64_MAX - *available ? UINT64_MAX : *available + swap;
}

std::optional<std::uint64_t> RoomUnderCgroupLimit(std::string_view memoryMax, std::string_view memoryCurrent) {
  if (Trim(memoryMax) == "max") return std::nullopt;
  std::optional<std::uint64_t> limit = ParseNumber(memoryMax);
  std::optional<std::uint64_t> current = ParseNumber(memoryCurrent);
  if (!limit || !current) return std::nullopt;
  return *current >= *limit ? 0 : *limit - *current;
}

std::optional<std::uint64_t> BackableMemory() {
  std::optional<std::uint64_t> room = AvailableFromMeminfo(ReadSmallFile("/proc/meminfo"));
  // The cgroup v2 line of /proc/self/cgroup is "0::<path>".
  std::string cgroups = ReadSmallFile("/proc/self/cgroup");
  std::size_t at = cgroups.find("0::");
  if (at != std::string::npos && (at == 0 || cgroups[at - 1] == '\n')) {
    std::size_t eol = cgroups.find('\n', at);
    std::string path = cgroups.substr(at + 3, eol == std::string::npos ? std::string::npos : eol - at - 3);
    std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    std::optional<std::uint64_t> cgroupRoom =
        RoomUnderCgroupLimit(ReadSmallFile(folder + "/memory.max"), ReadSmallFile(folder + "/memory.current"));
    if (cgroupRoom && (!room || *cgroupRoom < *room)) room = cgroupRoom;
  }
  return room;
}

}  // namespace zx
