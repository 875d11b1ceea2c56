// Runs a fuzz target's entry point once on every file of the folders and files named on the
// command line (folders are walked recursively, files in name order). Used where the targets
// are built without libFuzzer: the test suite replays the committed corpus with it.
//
// With --mutations=N it then runs N mutants of each input as well: a short, fixed and
// repeatable amount of fuzzing in every test run (the mutants follow from the corpus and a
// fixed seed, so a failure shows again with the same command). An input that ends the run (a
// failed check, a sanitizer report, a crash) is written to "replay-failure.bin" in the working
// folder first, so that it can be replayed alone and kept.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, for the failure hooks.
const std::uint8_t* gCurrent = nullptr;
std::size_t gCurrentSize = 0;

void WriteCurrentInput() {
  if (!gCurrent) return;
  const int fd = ::open("replay-failure.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < gCurrentSize) {
    const ssize_t n = ::write(fd, gCurrent + done, gCurrentSize - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  static const char kSaid[] = "the failing input was written to replay-failure.bin\n";
  (void)!::write(2, kSaid, sizeof kSaid - 1);
  gCurrent = nullptr;
}

extern "C" void OnFatalSignal(int signal) {
  WriteCurrentInput();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallFailureHooks() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&WriteCurrentInput);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, &OnFatalSignal);
}

void RunOne(const Bytes& input) {
  gCurrent = input.data();
  gCurrentSize = input.size();
  LLVMFuzzerTestOneInput(input.data(), input.size());
  gCurrent = nullptr;
}

// xorshift64*: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // A number below `bound` (0 when `bound` is 0).
  std::size_t Below(std::size_t bound) { return bound ? static_cast<std::size_t>(Next() % bound) : 0; }

 private:
  std::uint64_t state_;
};

// Values that sit on the edges of length and count fields.
constexpr std::array<std::uint32_t, 12> kEdgeValues = {0,      1,          2,          0x7F,       0x80,       0xFF,
                                                      0x7FFF, 0x8000,     0xFFFF,     0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

// One mutant of `input`: one to four edits (bit flips, edge values in 1, 2 or 4 bytes of
// either order, cuts, removed or repeated runs, a splice with another input).
Bytes Mutate(const Bytes& input, const std::vector<Bytes>& all, Random& random) {
  Bytes out = input;
  const std::size_t edits = 1 + random.Below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    switch (random.Below(7)) {
      case 0:  // flip a bit
        if (!out.empty()) out[random.Below(out.size())] ^= static_cast<std::uint8_t>(1u << random.Below(8));
        break;
      case 1:  // an edge value in 1, 2 or 4 bytes, big- or little-endian
        if (!out.empty()) {
          const std::size_t width = std::size_t{1} << random.Below(3);
          const std::uint32_t value = kEdgeValues[random.Below(kEdgeValues.size())];
          const std::size_t at = random.Below(out.size());
          const bool big = random.Below(2) == 0;
          for (std::size_t i = 0; i < width && at + i < out.size(); ++i) {
            const std::size_t shift = 8 * (big ? width - 1 - i : i);
            out[at + i] = static_cast<std::uint8_t>(value >> shift);
          }
        }
        break;
      case 2:  // cut the end off
        out.resize(random.Below(out.size() + 1));
        break;
      case 3:  // remove a run
        if (!out.empty()) {
          const std::size_t at = random.Below(out.size());
          const std::size_t n = 1 + random.Below(std::min<std::size_t>(64, out.size() - at));
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:  // repeat a run
        if (!out.empty() && out.size() < (1u << 20)) {
          const std::size_t at = random.Below(out.size());
          const std::size_t n = 1 + random.Below(std::min<std::size_t>(64, out.size() - at));
          const Bytes run(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.Below(out.size() + 1)), run.begin(), run.end());
        }
        break;
      case 5:  // a random byte
        if (!out.empty()) out[random.Below(out.size())] = static_cast<std::uint8_t>(random.Next());
        break;
      default: {  // this input's start with another input's end
        const Bytes& other = all[random.Below(all.size())];
        const std::size_t keep = random.Below(out.size() + 1);
        const std::size_t from = random.Below(other.size() + 1);
        out.resize(keep);
        out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }
  return out;
}

bool ParseCount(std::string_view arg, std::string_view name, long& value) {
  if (arg.substr(0, name.size()) != name) return false;
  const std::string digits(arg.substr(name.size()));
  char* end = nullptr;
  value = std::strtol(digits.c_str(), &end, 10);
  return !digits.empty() && end && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  long mutations = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view text(argv[i]);
    if (text.substr(0, 2) == "--") {
      if (!ParseCount(text, "--mutations=", mutations)) {
        std::fprintf(stderr, "%s: unknown option\n", argv[i]);
        return 2;
      }
      continue;
    }
    const fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (fs::is_regular_file(arg, ec)) {
      files.push_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  std::vector<Bytes> inputs;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
      return 2;
    }
    inputs.push_back(std::move(bytes));
  }
  InstallFailureHooks();
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", files[f].c_str(), inputs[f].size());
    RunOne(inputs[f]);
  }
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  if (mutations == 0) return 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    // Seeded by the file's name, so a mutant does not change when other files are added.
    Random random(0x5EED0000u + std::hash<std::string>{}(files[f].filename().string()));
    std::fprintf(stderr, "mutating %s\n", files[f].c_str());
    for (long k = 0; k < mutations; ++k) {
      RunOne(Mutate(inputs[f], inputs, random));
    }
  }
  std::fprintf(stderr, "%ld mutants of each input run\n", mutations);
  return 0;
}
