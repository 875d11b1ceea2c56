// zxplugincheck: the load check of the plug-in files, run by the plug-in manager before it loads
// them into the analyzer (PluginCheck.h). It loads the files the analyzer opened and checked,
// inherited as open descriptors (so the files checked here are the files loaded there), in their
// order: each gets the load message with the block the analyzer sends, and the unload message when
// it accepted; then one answer byte goes to the analyzer. A plug-in that crashes or hangs in its
// load takes down this small program, not the analyzer, and the answers so far say which it was.
//
//   zxplugincheck <count>     answers on descriptor 3, the files on 4 .. 3 + count
//
// Answers: 'A' the plug-in accepted the load; 'D' it answered without accepting (or the file is no
// plug-in: not a library, no entry point), which the analyzer's own load then decides as before.
// Exit status 0 after the last answer, 2 on a wrong call; a crash ends it by its signal.
//
// The program exports the eleven host callbacks a plug-in binds at load, as stand-ins that do
// nothing: during this check there is no log, no name table, no capture and no summary.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "analyzer/pluginhost/HostCallbacks.h"
#include "analyzer/pluginhost/PlugInInterface.h"
#include "analyzer/pluginhost/PluginCheck.h"


// The check's own death is its answer: a sanitized build lets a crash end it by its signal (no
// report in its place) and does not look for leaks of a plug-in it never unloads.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0";
}

extern "C" {

// The stand-ins: the answers the analyzer gives when what a callback needs is not there.
std::int32_t IsDescendentOfCallback(std::uint16_t, const std::uint16_t* list, std::uint16_t count) {
  return list == nullptr || count == 0 ? zx::kCallbackBadParameter : -1;
}
std::int32_t LogActionStringCallback(std::uint32_t, const char* text) {
  return text == nullptr ? zx::kCallbackBadParameter : -1;
}
std::int32_t PagingActionStringCallback(const char* text) { return text == nullptr ? zx::kCallbackBadParameter : 0; }
std::int32_t EMailActionStringCallback(const char* subject, const char* body) {
  return subject == nullptr || body == nullptr ? zx::kCallbackBadParameter : 0;
}
std::int32_t LookupNameCallback(const void* address, std::uint16_t, char* out) {
  if (out != nullptr) out[0] = '\0';
  return address == nullptr || out == nullptr ? zx::kCallbackBadParameter : -1;
}
std::int32_t LookupEntryCallback(const char* name, std::uint16_t, void* out) {
  return name == nullptr || out == nullptr ? zx::kCallbackBadParameter : -1;
}
std::int32_t AddNameEntryCallback(const char* name, const void* address, std::uint16_t, std::int32_t) {
  return name == nullptr || address == nullptr ? zx::kCallbackBadParameter : -1;
}
std::int32_t SendPacketCallback(const void* frame, std::uint16_t length) {
  return frame == nullptr || length == 0 ? zx::kCallbackBadParameter : -1;
}
std::int32_t GetPacketDecodeTextCallback(std::int32_t, char* buffer, std::int32_t* size) {
  return buffer == nullptr || size == nullptr || *size < 1 ? zx::kCallbackBadParameter : -1;
}
std::int32_t SummaryModifyEntryCallback(const char* name, std::uint8_t, const void*) {
  return name == nullptr ? zx::kCallbackBadParameter : -1;
}
std::int32_t SummaryGetEntryCallback(const char*, char*, void*, char*) { return -1; }

}  // extern "C"

namespace {

// Loads the plug-in file on `fd` and sends it the load message (and the unload message when it
// accepted): whether it accepted.
bool TryLoad(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return false;
  void* symbol = ::dlsym(module, zx::kPlugInMainName);
  if (symbol == nullptr) return false;
  zx::PlugInMainFn entry = nullptr;
  std::memcpy(&entry, &symbol, sizeof entry);

  char name[zx::kPlugInTextSize] = {};
  zx::PlugInLoadParams block{};
  block.version = zx::kPlugInInterfaceVersion;
  block.name = name;
  const bool accepted = entry(zx::PlugInMsgLoad, &block) == 0 && block.version == zx::kPlugInInterfaceVersion;
  // As in the analyzer, only a plug-in that was kept hears the unload. The library stays: a
  // refused one is freed there at once, and a kept one at the end, by which time this check has
  // answered.
  if (accepted) entry(zx::PlugInMsgUnload, nullptr);
  return accepted;
}

}  // namespace

int main(int argc, char** argv) {
  // A check left behind by an analyzer that ended meanwhile (one that hangs) goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 2) return zx::kPluginCheckWrongCall;
  const std::string_view arg = argv[1];
  int count = -1;
  const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), count);
  struct stat st {};
  if (error != std::errc() || end != arg.data() + arg.size() || count < 0 ||
      ::fstat(zx::kPluginCheckAnswerFd, &st) != 0 || !S_ISFIFO(st.st_mode))
    return zx::kPluginCheckWrongCall;
  // Nothing a plug-in starts keeps the answers open (the analyzer would wait for their end in vain)
  // or gets the files.
  for (int fd = zx::kPluginCheckAnswerFd; fd <= zx::kPluginCheckAnswerFd + count; ++fd)
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  for (int i = 0; i < count; ++i) {
    const int fd = zx::kPluginCheckAnswerFd + 1 + i;
    const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char answer = isFile && TryLoad(fd) ? zx::kPluginCheckAccepted : zx::kPluginCheckDeclined;
    while (::write(zx::kPluginCheckAnswerFd, &answer, 1) < 0 && errno == EINTR) {
    }
  }
  // Straight out: no library is freed and no destructor of a plug-in runs, as nothing of them is
  // used afterwards.
  ::_exit(zx::kPluginCheckDone);
}
