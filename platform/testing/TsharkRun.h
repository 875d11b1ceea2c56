#pragma once
// Timing tshark over a pcap file for the benchmarks that set our work beside it: whether it is
// installed, the seconds one run takes (its output thrown away), and writing the file it reads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zx::bench {

inline bool HaveTshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// Seconds that `tshark <options> -r file` takes; nothing when it cannot be run or fails.
inline std::optional<double> TimeTshark(const std::filesystem::path& file, std::vector<std::string> options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  options.insert(options.begin(), "tshark");
  options.push_back("-r");
  options.push_back(file.string());
  std::vector<char*> argv;
  for (std::string& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "tshark", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tshark side of a side-by-side benchmark: skipped without tshark or when it fails, else one
// iteration timed at tshark's seconds per packet (from `perPacket`, asked only when tshark is
// there) and reported as the "per_packet" counter.
template <typename State, typename PerPacket>
void ReportTsharkPerPacket(State& state, PerPacket perPacket) {
  if (!HaveTshark()) {
    state.SkipWithError("tshark is not installed");
    return;
  }
  const std::optional<double> seconds = perPacket();
  if (!seconds) {
    state.SkipWithError("tshark did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(*seconds);
  state.counters["per_packet"] = *seconds;
}

inline bool WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(out.flush());
}

}  // namespace zx::bench
