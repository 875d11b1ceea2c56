// The driver access library (see DriverAccess.h).

#include "analyzer/capture/DriverAccess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <system_error>
#include <utility>

#include "driver/client/ReceiveRing.h"
#include "driver/client/RingMapping.h"
#include "driver/client/SocketPath.h"
#include "platform/AppPaths.h"
#include "platform/ByteView.h"
#include "platform/ByteWriter.h"

extern char** environ;

namespace zx {

namespace {

// Error codes of the library's own failures.
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorWaitTimeout = 258;
constexpr std::uint32_t kErrorAccessDenied = kDriverErrorDaemonUntrusted;
constexpr std::uint32_t kErrorFileNotFound = kDriverErrorDaemonMissing;

constexpr std::uint32_t kReceiveFilter = vane::kPacketTypeDirected | vane::kPacketTypePromiscuous;  // 0x21
constexpr int kStopWaitMs = 10000;
// How long a receive thread whose ring ended waits for its connection's end to say why.
constexpr int kConnectionEndWaitMs = 2000;
std::atomic<int> gStopWaitMs{kStopWaitMs};
constexpr auto kDaemonStartWait = std::chrono::milliseconds(5000);

std::atomic<std::uint32_t> gLastError{0};

std::mutex gConnectorLock;
DriverConnector gConnector;  // empty: the socket of vaned

// The process's registration with the driver and the remove flag (see MapSharedParams).
struct Usage {
  std::mutex lock;
  int users = 0;
  bool removeFlag = false;
  // A connection held open to a daemon this process started, so that the daemon (which ends
  // once its last client has gone) outlives the handles that come and go.
  std::unique_ptr<vane::DeviceHandle> registration;
  // That daemon (a process descriptor, so that no other process that later gets its number is
  // ever signalled), its process number, and its program file as it was when it was started.
  vane::UniqueFd daemon;
  int daemonPid = 0;
  struct stat program {};
};
Usage& TheUsage() {
  static Usage usage;
  return usage;
}

std::unique_ptr<vane::DeviceHandle> ConnectSocket(std::uint32_t& status) {
  return vane::SocketDeviceHandle::Connect(DriverSocketPath(), status);
}

bool CustomConnector() {
  std::lock_guard lock(gConnectorLock);
  return static_cast<bool>(gConnector);
}

std::unique_ptr<vane::DeviceHandle> Connect(std::uint32_t& status) {
  DriverConnector connector;
  {
    std::lock_guard lock(gConnectorLock);
    connector = gConnector;
  }
  status = vane::kStatusNoSuchDevice;
  auto handle = connector ? connector(status) : ConnectSocket(status);
  if (handle) status = 0;
  else if (status == 0) status = vane::kStatusNoSuchDevice;
  return handle;
}

// The socket a daemon started by this library listens on: the path clients look at first.
std::string StartSocketPath() {
  if (const char* env = std::getenv("VANE_SOCKET"); env && *env) return env;
  return vane::DefaultSocketPath();
}

// Whether some socket in this network namespace listens at `path` (/proc/net/unix lists them,
// with the flag of a listening socket). Unreadable: taken as listening.
bool ListenerAt(const std::string& path) {
  std::FILE* table = std::fopen("/proc/net/unix", "re");
  if (!table) return true;
  constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON
  bool listening = false;
  char line[4096];
  while (!listening && std::fgets(line, sizeof line, table)) {
    // Num RefCount Protocol Flags Type St Inode Path
    unsigned long flags = 0;
    int pathAt = -1;
    if (std::sscanf(line, "%*s %*s %*s %lx %*s %*s %*s %n", &flags, &pathAt) < 1 || pathAt < 0) continue;
    std::string_view name(line + pathAt);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.remove_suffix(1);
    listening = (flags & kAcceptsConnections) != 0 && name == path;
  }
  std::fclose(table);
  return listening;
}

// Whether a connect that failed with `connectStatus` found a socket file at `path` that nobody
// serves: one left over from a vaned that ended without removing it (killed). Refused outright
// (nothing listening), or not let in by the file's mode, with no listener behind it. A listener in
// another network namespace is not seen; its socket's mode then reads as left over too.
bool SocketLeftOver(const std::string& path, std::uint32_t connectStatus) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  if (connectStatus == vane::kStatusNoSuchDevice) return true;
  if (connectStatus != vane::kStatusAccessDenied) return false;
  // Denied by the file's mode (a daemon's refusal comes after the connect instead).
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const vane::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return false;
  if (::connect(probe.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return false;
  if (errno != EACCES && errno != EPERM) return false;
  return !ListenerAt(path);
}

// Whether a daemon of this user may listen in place of what is at `path` (a left-over socket, or
// nothing): it listens elsewhere, or may make its socket there (in a folder this user may write
// to, replacing a socket only when it is this user's own or root runs the analyzer).
bool OwnDaemonMayReplace(const std::string& path) {
  if (StartSocketPath() != path) return true;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  return ::geteuid() == 0 || st.st_uid == ::geteuid();
}

// Whether a failed connect (`status`) found no daemon at the socket: nothing there, nothing
// listening, or a socket left over, where a daemon of this user may listen instead: the cases in
// which starting one may help. Where it may not, `status` becomes kDriverErrorServiceLeftOver
// (a socket left over) or kDriverErrorServiceGone (none there). Any other status came from a
// daemon that is there.
bool NoDaemonThere(std::uint32_t& status) {
  if (status != vane::kStatusNoSuchDevice && status != vane::kStatusAccessDenied) return false;
  if (CustomConnector()) return status == vane::kStatusNoSuchDevice;
  const std::string path = DriverSocketPath();
  const bool leftOver = SocketLeftOver(path, status);
  if (!leftOver && status != vane::kStatusNoSuchDevice) return false;
  if (OwnDaemonMayReplace(path)) {
    status = vane::kStatusNoSuchDevice;
    return true;
  }
  struct stat st {};
  status = leftOver || ::lstat(path.c_str(), &st) == 0 ? kDriverErrorServiceLeftOver : kDriverErrorServiceGone;
  return false;
}

// Opens the daemon's program file when it is safe to run: a regular file owned by root or by
// this user, executable, and writable by neither group nor others. -1 with `error` otherwise.
int OpenTrustedProgram(const std::filesystem::path& path, std::uint32_t& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Only a file that is not there is missing; one that is there and cannot be opened (a
    // symbolic link, which is refused, or no read permission) is not safe to run.
    error = errno == ENOENT || errno == ENOTDIR ? kErrorFileNotFound : kErrorAccessDenied;
    return -1;
  }
  struct stat st {};
  const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) &&
                       (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_mode & S_IXUSR) != 0;
  if (!trusted) {
    ::close(fd);
    error = kErrorAccessDenied;
    return -1;
  }
  return fd;
}

// Starts vaned of the program folder (never through a shell) and waits a bounded time for its
// socket; the first connection that succeeds becomes this process's registration.
bool StartDaemon(std::uint32_t& error) {
  const std::filesystem::path program = DaemonProgramPath();
  const int fd = OpenTrustedProgram(program, error);
  if (fd < 0) return false;
  struct stat started {};
  ::fstat(fd, &started);
  // The file checked is the file run: it is executed through its open descriptor.
  const std::string exec = "/proc/self/fd/" + std::to_string(fd);
  const std::string socketPath = StartSocketPath();
  std::string arg0 = "vaned", arg1 = "--socket", arg3 = "--exit-when-idle";
  std::string arg2 = socketPath;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, exec.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  if (rc != 0) {
    // Not the system's error number: its values would read as this library's own errors.
    error = vane::kStatusNoSuchDevice;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kDaemonStartWait;
  std::unique_ptr<vane::DeviceHandle> registration;
  bool exited = false;
  for (;;) {
    std::uint32_t status = 0;
    registration = vane::SocketDeviceHandle::Connect(socketPath, status);
    if (registration) break;
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Taken before the exit status is collected, the descriptor names this process alone.
  vane::UniqueFd daemon(exited ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exited) {
    // The daemon ends on its own (idle, or never reached); its exit status is collected here.
    std::thread([pid] {
      int wstatus = 0;
      while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  if (!registration) {
    error = vane::kStatusNoSuchDevice;
    return false;
  }
  Usage& usage = TheUsage();
  std::lock_guard lock(usage.lock);
  usage.registration = std::move(registration);
  usage.daemon = std::move(daemon);
  usage.daemonPid = pid;
  usage.program = started;
  return true;
}

// The vaned that refused the capture rights last, when this process did not start it; 0 else.
std::atomic<int> gRightsRefusedByForeignService{0};

// Whether `handle` is served by the daemon this process started.
bool ServedByOwnDaemon(const vane::DeviceHandle& handle) {
  Usage& usage = TheUsage();
  std::lock_guard lock(usage.lock);
  return usage.daemon.Valid() && handle.ServerPid() > 0 && handle.ServerPid() == usage.daemonPid;
}

// Whether `handle`, refused the capture rights, is served by the daemon this process started from
// a program file that has changed since (a grant of capabilities changes the file's status).
bool OwnDaemonOutdated(const vane::DeviceHandle& handle) {
  Usage& usage = TheUsage();
  std::lock_guard lock(usage.lock);
  if (!usage.daemon.Valid() || handle.ServerPid() <= 0 || handle.ServerPid() != usage.daemonPid) return false;
  struct stat now {};
  if (::stat(DaemonProgramPath().c_str(), &now) != 0) return false;
  const struct stat& then = usage.program;
  return now.st_dev != then.st_dev || now.st_ino != then.st_ino || now.st_ctim.tv_sec != then.st_ctim.tv_sec ||
         now.st_ctim.tv_nsec != then.st_ctim.tv_nsec;
}

// Ends the daemon this process started: lets go of the registration, asks it to end (it removes
// its socket) and waits for it, killing it when it does not end in time.
void EndOwnDaemon() {
  std::unique_ptr<vane::DeviceHandle> registration;
  vane::UniqueFd daemon;
  {
    Usage& usage = TheUsage();
    std::lock_guard lock(usage.lock);
    registration = std::move(usage.registration);
    daemon = std::move(usage.daemon);
    usage.daemonPid = 0;
    usage.removeFlag = false;
  }
  registration.reset();
  if (!daemon.Valid()) return;
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (::syscall(SYS_pidfd_send_signal, daemon.Get(), signal, nullptr, 0) != 0) return;  // already gone
    pollfd ended{daemon.Get(), POLLIN, 0};
    const int waitMs = static_cast<int>(kDaemonStartWait.count());
    int rc;
    while ((rc = ::poll(&ended, 1, waitMs)) < 0 && errno == EINTR) {
    }
    if (rc > 0) return;
  }
}

std::uint32_t IssueRequest(vane::DeviceHandle* device, std::uint32_t code, vane::OidRequest& block,
                          std::span<std::uint8_t> answer) {
  if (!device) return vane::kNdisAdapterNotOpen;
  block.status = vane::kNdisFailure;
  const vane::IoResult result = device->Request(code, block);
  if (result.status != vane::kStatusSuccess) {
    // The call itself failed: its status stands in the block.
    block.status = result.status;
    return block.status;
  }
  if (block.status == vane::kNdisSuccess &&
      (block.requestType == vane::kRequestQueryInformation || block.requestType == vane::kRequestQueryStatistics)) {
    const std::size_t n = std::min<std::size_t>({block.bytesWritten, answer.size(), vane::kOidDataSize});
    if (n) std::memcpy(answer.data(), block.data, n);
  }
  return block.status;
}

std::uint32_t SetPacketFilter(vane::DeviceHandle* device, std::uint32_t filter) {
  std::uint8_t value[4];
  zw::ByteWriter(value).PutLE32(filter);
  vane::OidRequest block = vane::MakeOidRequest(vane::kRequestSetInformation, vane::kOidGenCurrentPacketFilter, 4, value);
  return AdapterRequest(device, block);
}

}  // namespace

// ---------------------------------------------------------------- last error

void SetDriverError(std::uint32_t code) { gLastError.exchange(code); }
std::uint32_t TakeDriverError() { return gLastError.exchange(0); }

// ---------------------------------------------------------------- transport

void SetDriverConnector(DriverConnector connector) {
  std::lock_guard lock(gConnectorLock);
  gConnector = std::move(connector);
}

std::string DriverSocketPath() {
  if (const char* env = std::getenv("VANE_SOCKET"); env && *env) return env;
  const std::filesystem::path runtime = zw::RuntimeFolder() / "vane.sock";
  std::error_code ec;
  if (!zw::RuntimeFolder().empty() && std::filesystem::exists(runtime, ec)) return runtime.string();
  return "/run/vane.sock";
}

std::filesystem::path DaemonProgramPath() { return zw::ProgramFolder() / "vaned"; }

// ---------------------------------------------------------------- usage count

bool MapSharedParams() {
  Usage& usage = TheUsage();
  std::lock_guard lock(usage.lock);
  ++usage.users;
  return true;
}

bool UnmapSharedParams() {
  Usage& usage = TheUsage();
  bool remove = false;
  {
    std::lock_guard lock(usage.lock);
    if (usage.users == 0) return true;
    remove = --usage.users == 0 && usage.removeFlag;
  }
  if (remove) RemoveDriver();
  return true;
}

// ---------------------------------------------------------------- presence

namespace {

// Whether the daemon answers; the connect's cause in `status` (and the last-error word).
bool DeviceAnswers(std::uint32_t& status) {
  status = 0;
  auto handle = Connect(status);
  SetDriverError(status);
  return handle != nullptr;
}

}  // namespace

bool DriverDeviceExists() {
  std::uint32_t status = 0;
  return DeviceAnswers(status);
}

namespace {
// One start (or restart) of the daemon at a time: two threads that find the driver missing start
// one daemon.
std::mutex gStarting;
}  // namespace

bool InstallAndStartDriver() {
  std::lock_guard lock(gStarting);
  std::uint32_t status = 0;
  if (DeviceAnswers(status)) return true;
  // A daemon that answered (refusing this user, or without a slot for it) stays the only one.
  // The connect's cause stays the last error whatever follows finds.
  if (!NoDaemonThere(status)) {
    SetDriverError(status);
    return false;
  }
  // A driver served in this process is not started from outside.
  if (CustomConnector()) return false;
  std::uint32_t error = 0;
  if (!StartDaemon(error)) {
    SetDriverError(error);
    return false;
  }
  return DriverDeviceExists();
}

bool RemoveDriver() {
  // The daemon counts its own clients: one started on demand ends once its last client has
  // gone, so removing it means letting go of this process's registration. A daemon the
  // system runs is never stopped from here.
  std::unique_ptr<vane::DeviceHandle> registration;
  {
    Usage& usage = TheUsage();
    std::lock_guard lock(usage.lock);
    registration = std::move(usage.registration);
    usage.removeFlag = false;
  }
  registration.reset();
  SetDriverError(0);
  return true;
}

// ---------------------------------------------------------------- device handles

namespace {

// OpenDriverDevice's work for one connection; the cause of a failure in `status` (and the
// last-error word). `refused` keeps a handle that vaned refused the capture rights.
DriverDevice OpenDeviceOnce(const std::string& adapter, std::uint32_t& status,
                            std::unique_ptr<vane::DeviceHandle>& refused) {
  status = 0;
  std::unique_ptr<vane::DeviceHandle> handle = Connect(status);
  if (!handle) {
    // Only a socket that nobody serves calls for a daemon. One that is there and refuses this
    // user (or has no slot for it, or does not answer) is never started a second time: its
    // answer is the cause the user is told.
    if (!NoDaemonThere(status)) {
      SetDriverError(status);
      return nullptr;
    }
    if (!InstallAndStartDriver()) {
      status = TakeDriverError();
      SetDriverError(status);
      return nullptr;
    }
    handle = Connect(status);
    if (!handle) {
      SetDriverError(status);
      return nullptr;
    }
  }
  status = handle->OpenAdapter(adapter);
  if (status == vane::kStatusSuccess) status = handle->AttachAdapter(adapter);
  SetDriverError(status);
  if (status == vane::kNdisNoCaptureRights) refused = std::move(handle);
  if (status != vane::kStatusSuccess) return nullptr;
  return DriverDevice(std::move(handle));
}

DriverDevice OpenDevice(const std::string& adapter, std::uint32_t& status) {
  std::unique_ptr<vane::DeviceHandle> refused;
  DriverDevice device = OpenDeviceOnce(adapter, status, refused);
  if (device || !refused) return device;
  // A daemon this process did not start keeps the rights it started with, whatever is granted
  // since: the refusal's message tells what starts it again.
  gRightsRefusedByForeignService = ServedByOwnDaemon(*refused) ? 0 : std::max(0, refused->ServerPid());
  // The daemon this process started lacks the rights it was granted since: only a new one has
  // them. Each thread that finds it so ends it at most once; the first such restart wins.
  {
    std::lock_guard lock(gStarting);
    if (!OwnDaemonOutdated(*refused)) return nullptr;
    refused.reset();
    EndOwnDaemon();
  }
  return OpenDeviceOnce(adapter, status, refused);
}

}  // namespace

std::optional<ForeignService> ForeignServiceWithoutRights() {
  const int pid = gRightsRefusedByForeignService.load();
  if (pid <= 0) return std::nullopt;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0) return std::nullopt;  // it has ended meanwhile
  ForeignService service;
  service.pid = pid;
  service.uid = st.st_uid;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink(proc + "/exe", ec);
  if (!ec && exe.is_absolute()) service.program = exe;
  if (FILE* file = std::fopen((proc + "/cmdline").c_str(), "rb")) {
    std::string arg;
    for (int c; (c = std::fgetc(file)) != EOF;) {
      if (c != 0) {
        arg += static_cast<char>(c);
        continue;
      }
      service.arguments.push_back(std::move(arg));
      arg.clear();
    }
    std::fclose(file);
  }
  if (!service.arguments.empty()) service.arguments.erase(service.arguments.begin());  // its program
  // Every user may read a process's capability sets.
  if (FILE* file = std::fopen((proc + "/status").c_str(), "r")) {
    char line[256];
    unsigned long long bounding = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "CapBnd: %llx", &bounding) == 1) {
        constexpr unsigned long long kNetAdmin = 1ull << 12, kNetRaw = 1ull << 13;
        service.rightsOutOfBounds = (bounding & (kNetAdmin | kNetRaw)) != (kNetAdmin | kNetRaw);
        break;
      }
    }
    std::fclose(file);
  }
  return service;
}

DriverDevice OpenDriverDevice(const std::string& adapter) {
  std::uint32_t status = 0;
  return OpenDevice(adapter, status);
}

bool CloseDriverDevice(DriverDevice& device) {
  if (!device) {
    SetDriverError(kDriverErrorInvalidParameter);
    return false;
  }
  Usage& usage = TheUsage();
  bool mapped = false;
  {
    std::lock_guard lock(usage.lock);
    // The flag only matters for a daemon this process started (RemoveDriver lets go of it), and
    // a connection that has ended (vaned stopped, hung or gone) is not asked.
    mapped = usage.users > 0 && usage.registration != nullptr;
  }
  if (mapped && device->EndedBecause(0) == vane::kStatusSuccess) {
    const bool remove = QueryDriverFlags(*device);
    std::lock_guard lock(usage.lock);
    usage.removeFlag = remove;
  }
  device.reset();
  return true;
}

bool QueryDriverFlags(vane::DeviceHandle& device) {
  vane::OidRequest block = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneFlags, 4);
  std::uint8_t value[4] = {};
  if (DriverRequest(&device, block, value) != vane::kNdisSuccess || block.bytesWritten < 4) return false;
  const std::uint32_t flags = zw::ByteView(value, sizeof value).LE32(0).value_or(0);
  return (flags & 1u) == 0 && (flags & 2u) != 0;
}

// ---------------------------------------------------------------- requests

std::uint32_t AdapterRequest(vane::DeviceHandle* device, vane::OidRequest& block, std::span<std::uint8_t> answer) {
  return IssueRequest(device, vane::kIoctlAdapterRequest, block, answer);
}

std::uint32_t DriverRequest(vane::DeviceHandle* device, vane::OidRequest& block, std::span<std::uint8_t> answer) {
  return IssueRequest(device, vane::kIoctlDriverRequest, block, answer);
}

std::uint32_t SendFrameIoctl(vane::DeviceHandle* device, std::span<const std::uint8_t> frame) {
  if (!device) return kDriverErrorInvalidParameter;
  return device->SendFrame(frame);
}

// ---------------------------------------------------------------- receive channel

namespace {

// How often the receive thread asks the driver for the adapter's losses below it.
constexpr int kKernelAskMs = 250;
// How often a receive thread that vaned raised and then lowered asks to be raised again.
constexpr int kRaiseAskAgainMs = 5000;
// The smallest ring a start tries when the adapter's kernel ring does not fit the ring memory
// budget beside a larger one: still many full-size frames, and room for two of the largest
// records, so a frame waits for room rather than being dropped (see the driver's receive path).
constexpr std::uint32_t kSmallestRingDataSize = 4u << 20;
// The longest vaned takes to answer a stop's set of the packet filter back to 0 when it runs: it
// first hands the capture every frame from before the stop that its kernel ring still holds, for at
// most twice its rings' longest retire time (32 ms) and 0.2 s for a busy host.
constexpr auto kHandOverLimit = std::chrono::milliseconds(2 * 32 + 200);
// How long a stop waits for the thread's last requests (the last loss count, the packet filter
// back to 0) once the thread is inside one, counted from the stop at the earliest: vaned's
// hand-over and 0.2 s for a busy host to let the answer through, so that every frame vaned hands
// over within its own limit is kept. A driver that keeps a request longer is not waited for, and
// the thread finishes on its own.
constexpr auto kWindDownWait = kHandOverLimit + std::chrono::milliseconds(200);
// How soon after Stop Capture a loss the driver reports still counts as the capture's. A driver
// that answers at once reports what it lost while the capture ran; one that was stalled (stopped,
// or starved of the processor) answers late, with its losses since the stop mixed in: frames that
// crossed the adapter after the capture ended are no loss of the capture, and what cannot be told
// apart is left out rather than overstated. "At once" is the stop's own wind-down wait: a driver
// slowed by a busy machine answers within it and its losses (real ones, of the capture's last
// moments) are kept; only one that kept the stop waiting past it is taken as stalled.
constexpr std::int64_t kPromptLossReportNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kWindDownWait).count();
// The records one drain hands over before the thread looks at its counts and the stop again: a
// reader the driver keeps busy (the ring never empties under a heavy stream) still counts what the
// driver lost as it goes, not only once the capture has ended.
constexpr std::size_t kDrainBatch = 4096;
// After a stop that did not wait for a stalled driver: how long the ring may stay quiet once the
// driver answers again before the frames it still held from before the stop are taken as all
// handed over (it hands a block of its kernel ring over within its retire time, at most 125 ms).
constexpr auto kLateSettle = std::chrono::milliseconds(400);
// How long a stop waits for a reader that was behind the stream to hand the capture what its ring
// holds, before the rest is counted late.
constexpr auto kBehindDrain = std::chrono::milliseconds(100);

// The adapter's losses below the driver (kOidVaneLostBelow), or nothing when not answered.
std::optional<std::uint64_t> QueryLostBelow(vane::DeviceHandle* device) {
  vane::OidRequest block = vane::MakeOidRequest(vane::kRequestQueryInformation, vane::kOidVaneLostBelow, 4);
  std::uint8_t answer[4] = {};
  if (DriverRequest(device, block, answer) != vane::kNdisSuccess) return std::nullopt;
  std::uint32_t value = 0;
  if (!zw::ByteView(answer, sizeof answer).TryLE32(0, value)) return std::nullopt;
  return value;
}

// What a channel and its runs share: the channel's figures, which a run's thread writes.
struct ChannelShared {
  std::atomic<ChannelState> state{ChannelState::Idle};
  std::atomic<std::uint32_t> endedBecause{0};
  std::atomic<ChannelStage> refusedAt{ChannelStage::None};
  std::atomic<std::uint64_t> missed{0};
  std::atomic<std::uint64_t> lostBelow{0};
  std::atomic<std::uint64_t> lostAtStart{0};
  // A run whose stop left it counting late has not finished yet.
  std::atomic<bool> countingLate{false};
  // Its count is not whole: it ended without the driver's answer, or left out drops of a driver
  // that was stalled across the stop.
  std::atomic<bool> lateCountLost{false};
  std::mutex deviceLock;
  DriverDevice device;  // once open
};

// One run of the receive thread: everything the thread uses, shared with the channel so that
// a thread that does not end in time keeps it alive.
struct ReceiveRun {
  DriverDevice device;     // null: the thread opens it on `adapter`
  std::string adapter;
  std::uint32_t dataSize = 0;
  FrameCallback callback = nullptr;
  void* userData = nullptr;
  std::unique_ptr<vane::SharedRing> ring;  // replaced only under `lock` (the stop reads its counters)
  vane::UniqueFd stop;
  // A held start: the thread hands frames over only once this is signalled (ReleaseReceiveChannel).
  vane::UniqueFd release;
  std::shared_ptr<ChannelShared> shared;  // the channel's
  std::atomic<bool> stopping{false};  // set under `lock` by the stop
  // Steady-clock (CLOCK_MONOTONIC, the driver's frame time) nanoseconds when the stop was asked;
  // set before `stopping`. Frames that crossed the adapter after it are no loss of the capture.
  std::atomic<std::int64_t> stopAskedAt{0};
  // The frames the driver had found no room for in the ring when the stop was asked (read by the
  // stop itself from the ring's header, however late the thread runs); set before `stopping`.
  std::atomic<std::uint64_t> droppedAtStop{0};
  // Steady-clock nanoseconds since the thread entered a request to the driver; 0 outside one.
  std::atomic<std::int64_t> inRequestSince{0};
  // Set under `lock` by a stop that gave up waiting for the thread: whatever the callback was
  // given may be gone, so no further frame reaches it.
  bool abandoned = false;
  // Set by a stop that left the thread inside a request to a stalled driver: the thread waits
  // for the driver as long as any request does and counts as missed what crossed before the stop
  // and the driver hands over late (ChannelCountingLate).
  std::atomic<bool> countingLate{false};

  std::mutex lock;
  std::condition_variable ended;
  bool draining = false;  // frames are being handed to the callback
  // Set by the thread when the reader was behind the stream at the stop: the stop lets it count
  // the rest late, as after a stalled driver, rather than wait for it.
  bool settling = false;
  bool finished = false;
  std::uint32_t result = 0;
};

// Runs whose stop left them counting late (each ends within the reply limit and a settle): a
// capture started meanwhile waits for them before it has its ring made, so that the driver,
// running again, finds their rings let go rather than booked beside the new one.
std::mutex gLateRunsLock;
std::vector<std::weak_ptr<ReceiveRun>> gLateRuns;
// Set (under gLateRunsLock) when such a run ended finding the driver not answering.
bool gLateRunFoundNoAnswer = false;

// Whether one that was still waiting when this start came found that the driver does not answer
// (a new connection would wait the whole reply limit again for its greeting); one that ended
// before says nothing of the driver now.
bool WaitForLateRuns(ReceiveRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * vane::ReplyLimitMs()) +
                        kLateSettle + std::chrono::seconds(1);
  bool waited = false;
  for (;;) {
    bool waiting = false, notAnswering = false;
    {
      std::lock_guard lock(gLateRunsLock);
      for (const auto& late : gLateRuns)
        if (auto other = late.lock(); other && other.get() != &run) {
          std::lock_guard otherLock(other->lock);
          if (!other->finished) waiting = true;
        }
      if (!waiting) {
        gLateRuns.clear();
        notAnswering = std::exchange(gLateRunFoundNoAnswer, false);
      }
    }
    if (!waiting) return waited && notAnswering;
    waited = true;
    if (run.stopping.load(std::memory_order_acquire) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Marks the thread as inside a request to the driver for the stop's sake.
template <class F>
auto InRequest(ReceiveRun& run, F&& request) {
  run.inRequestSince.store(SteadyNow(), std::memory_order_release);
  auto result = request();
  run.inRequestSince.store(0, std::memory_order_release);
  return result;
}

void ReceiveThreadProc(const std::shared_ptr<ReceiveRun>& run) {
  ChannelShared& shared = *run->shared;
  auto stopping = [&run] { return run->stopping.load(std::memory_order_acquire); };
  // A refusal before the first frame: the channel is idle again and says at which step and why.
  auto refuse = [&](ChannelStage stage, std::uint32_t status) {
    // A connection that has ended says why (a request the driver never answered, vaned gone),
    // whatever status the refused request carried.
    if (run->device) {
      if (const std::uint32_t ended = run->device->EndedBecause(0); ended != vane::kStatusSuccess) status = ended;
    }
    if (status == 0) status = vane::kStatusUnsuccessful;
    std::lock_guard lock(run->lock);
    if (!run->stopping) {
      shared.endedBecause.store(status);
      shared.refusedAt.store(stage);
      shared.state.store(ChannelState::Idle);
    }
    return status;
  };
  bool delivering = false;  // frames of the capture have been handed over (not a held start stopped)
  auto finish = [&](std::uint32_t result) {
    if (run->countingLate.load(std::memory_order_acquire) && run->device) {
      const std::uint32_t ended = run->device->EndedBecause(0);
      // Given up, or gone, before it handed over what it still held: the count is not whole.
      if (ended != vane::kStatusSuccess && delivering) shared.lateCountLost.store(true, std::memory_order_release);
      if (ended == vane::kStatusServiceNotAnswering) {
        std::lock_guard lateLock(gLateRunsLock);
        gLateRunFoundNoAnswer = true;
      }
    }
    std::lock_guard lock(run->lock);
    shared.countingLate.store(false, std::memory_order_release);
    run->finished = true;
    run->result = result;
    run->ended.notify_all();
  };

  const bool lateRunFoundNoAnswer = WaitForLateRuns(*run);
  if (stopping()) return finish(0);
  if (lateRunFoundNoAnswer) return finish(refuse(ChannelStage::Open, vane::kStatusServiceNotAnswering));
  // The device, when the channel was made without one.
  if (!run->device) {
    std::uint32_t status = 0;
    DriverDevice device = InRequest(*run, [&] { return OpenDevice(run->adapter, status); });
    if (!device) return finish(refuse(ChannelStage::Open, status));
    run->device = device;
    std::lock_guard lock(shared.deviceLock);
    shared.device = std::move(device);
  }
  // The driver makes the ring and hands its memory and event over; the filter that wants frames
  // then has the adapter's kernel ring made. vaned books both against this user's ring memory:
  // when the kernel ring does not fit beside this ring, a ring half as large is tried, down to
  // kSmallestRingDataSize, so that a budget that holds a capture with a smaller ring starts one
  // (frames wait in the kernel ring while this one is full).
  std::uint32_t dataSize = run->dataSize;
  std::optional<std::uint64_t> base;
  for (;;) {
    if (stopping()) return finish(0);
    std::unique_ptr<vane::SharedRing> ring;
    const std::uint32_t mapped = InRequest(*run, [&] { return run->device->MapRing(dataSize, ring); });
    if (mapped != vane::kStatusSuccess) return finish(refuse(ChannelStage::Ring, mapped));
    {
      std::lock_guard lock(run->lock);
      run->ring = std::move(ring);
    }
    if (stopping()) {
      InRequest(*run, [&] { return run->device->UnmapRing(); });
      return finish(0);
    }
    // The adapter's losses below the driver count from here: those of the driver's own start (the
    // frames that crossed the adapter between the ring's map and the moment the adapter gave its
    // first frame) are told apart from those of the capture.
    base = InRequest(*run, [&] { return QueryLostBelow(run->device.get()); });
    const std::uint32_t result = InRequest(*run, [&] { return SetPacketFilter(run->device.get(), kReceiveFilter); });
    if (result == vane::kNdisSuccess) break;
    InRequest(*run, [&] { return run->device->UnmapRing(); });
    const bool smallerMayFit = result == vane::kStatusQuotaExceeded && dataSize / 2 >= kSmallestRingDataSize &&
                               run->device->EndedBecause(0) == vane::kStatusSuccess;
    if (!smallerMayFit) return finish(refuse(ChannelStage::Filter, result));
    dataSize /= 2;
  }
  // This thread reads the ring. Where it could not give itself the lowest real-time priority (a
  // user other than root), vaned, which may, gives it that while the capture runs (its ring mapped
  // and its filter taken, so only now), so that an allowed user's capture keeps up with a busy
  // host as root's does. Refused or not, the capture goes on. The frames flow from the filter on:
  // the answer is not waited for (a round trip at the ordinary place on a busy host held the first
  // drain up by 0.1-0.3 s, and the kernel dropped what the rings could not hold meanwhile); vaned
  // raises the thread before it takes the query below, whose answer this thread waits for.
  // A reader that vaned lowered again (its user's raised threads ran past their share: see the
  // guide) asks once more every kRaiseAskAgainMs, and is raised again once vaned allows it.
  // Whether the thread's real-time comes from vaned (it is not real-time of its own, as root's is).
  const bool raiseFromVaned = (::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_FIFO;
  auto askRaise = [&] {
    InRequest(*run, [&] {
      run->device->RaiseReaderWithoutWaiting();
      return 0;
    });
  };
  if (raiseFromVaned) askRaise();
  auto nextRaiseAsk = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRaiseAskAgainMs);
  std::uint64_t lostCounted = 0;  // the losses below the driver since the filter, counted
  bool stalledAtStop = false;     // an answer after the stop came from a driver that had been stalled
  bool dropsLeftOut = false;      // ...and brought drops, left out
  std::int64_t lastAnswered = SteadyNow();  // the last answer to a loss query (the start's below)
  std::optional<std::uint64_t> lostBase = InRequest(*run, [&] { return QueryLostBelow(run->device.get()); });
  if (base && lostBase && *lostBase > *base) shared.lostAtStart.fetch_add(*lostBase - *base, std::memory_order_relaxed);
  if (!lostBase) lostBase = base;
  // Whether a loss learned now may still be the capture's: always while it runs; after Stop
  // Capture only when learned promptly (kPromptLossReportNs).
  auto lossStillCounts = [&run] {
    if (!run->stopping.load(std::memory_order_acquire)) return true;
    return SteadyNow() - run->stopAskedAt.load(std::memory_order_acquire) <= kPromptLossReportNs;
  };
  auto countLostBelow = [&] {
    const std::int64_t asked = SteadyNow();
    const std::optional<std::uint64_t> now = InRequest(*run, [&] { return QueryLostBelow(run->device.get()); });
    if (!now) return false;
    const std::int64_t answered = SteadyNow();
    const std::int64_t stopAt = run->stopAskedAt.load(std::memory_order_acquire);
    const bool afterStop = run->stopping.load(std::memory_order_acquire) && answered > stopAt;
    // A capture that had had no answer for longer than the stop's wait before the stop (this
    // thread was kept from asking) cannot tell a driver stalled across the stop either.
    if (afterStop && (answered - asked > kPromptLossReportNs || stopAt - lastAnswered > kPromptLossReportNs))
      stalledAtStop = true;
    lastAnswered = answered;
    if (!lostBase || *now < *lostBase || *now - *lostBase <= lostCounted) return true;
    const std::uint64_t added = *now - *lostBase - lostCounted;
    lostCounted = *now - *lostBase;
    // A driver that was stalled while it had this request and answers after the stop dropped
    // frames once its kernel ring was full, up to the moment it ran again: before the stop and
    // after it, and nothing tells them apart. They are left out rather than overstated (the frames
    // it still held are counted by their times, below). So are the drops any answer after the
    // stop brings once the stop found the driver stalled (it may fold the drops of its stall into
    // its count only after it answered the request it kept), and a late answer of a driver that
    // was not stalled: what it added since is not placed before the stop.
    // Once one answer after the stop showed the stall, every later one carries its drops too (the
    // driver counts them as it runs again, whichever request it answers first).
    const bool stalled = stalledAtStop || run->countingLate.load(std::memory_order_acquire);
    if (afterStop && (stalled || !lossStillCounts())) {
      dropsLeftOut = dropsLeftOut || stalled;
      return true;
    }
    shared.lostBelow.fetch_add(added, std::memory_order_relaxed);
    return true;
  };
  if (run->release.Valid()) {
    // Held: the frames wait in the ring until the capture is released, or the stop comes first
    // (then none is handed over, and the driver lets the ring go).
    {
      std::lock_guard lock(run->lock);
      if (!run->stopping) shared.state.store(ChannelState::Held);
    }
    pollfd waits[2] = {{run->release.Get(), POLLIN, 0}, {run->stop.Get(), POLLIN, 0}};
    while (!stopping() && (waits[0].revents & POLLIN) == 0) {
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
    }
    if (stopping() || (waits[0].revents & POLLIN) == 0) {
      InRequest(*run, [&] { return SetPacketFilter(run->device.get(), 0); });
      InRequest(*run, [&] { return run->device->UnmapRing(); });
      return finish(0);
    }
  }
  delivering = true;
  lastAnswered = SteadyNow();  // a held start asked nothing while it waited
  {
    // Running only when no stop has begun: a stop that came first keeps its state.
    std::lock_guard lock(run->lock);
    if (!run->stopping) shared.state.store(ChannelState::Running);
  }
  vane::RingReader reader(*run->ring);
  std::uint64_t passedOver = 0;  // frames of the capture that came after the stop gave up waiting
  auto deliver = [&run, &passedOver](const vane::RingFrame& frame) {
    auto hand = [&] {
      run->callback(frame.bytes.data(), static_cast<std::uint32_t>(frame.bytes.size()), frame.arrivalTime,
                    frame.checksumNotReady ? kFrameChecksumNotReady : 0u, run->userData);
    };
    if (!run->stopping.load(std::memory_order_acquire)) return hand();
    // The frames drained while a stop is under way that crossed the adapter before the stop was
    // asked are the capture's too; those that crossed after it are not (a driver that was stalled
    // and runs again during the stop hands them over with the rest). They are handed over under
    // the lock, so that a stop that gives up waiting for this thread waits for at most the one
    // frame; after that nothing reaches the callback, and what crossed before the stop is counted
    // as missed.
    const std::int64_t stopAt = run->stopAskedAt.load(std::memory_order_acquire);
    const bool beforeStop = stopAt <= 0 || frame.arrivalTime <= static_cast<std::uint64_t>(stopAt);
    std::lock_guard lock(run->lock);
    if (run->abandoned) {
      // Missed only when it crossed before the stop.
      if (beforeStop) ++passedOver;
      return;
    }
    if (beforeStop) hand();
  };
  std::uint32_t because = 0;
  // Frames meant for this channel that never reach it: those the driver found no room for
  // in the ring, those lost in it and those passed over after an abandoned stop. Added to the
  // channel's count as they become known.
  // After Stop Capture the driver's ring losses count only when learned promptly (as those below
  // it): a driver that was stalled fills the ring late with what crossed after the stop.
  std::uint64_t reported = 0;
  std::uint64_t ringDropped = 0;  // the ring's losses taken as the capture's
  auto countMissed = [&] {
    const std::uint64_t dropped = run->ring->FramesDropped();
    // Learned late, they count up to what the ring's header said when the stop was asked.
    ringDropped = std::max(ringDropped, lossStillCounts()
                                            ? dropped
                                            : std::min(dropped, run->droppedAtStop.load(std::memory_order_acquire)));
    const std::uint64_t now = ringDropped + reader.Lost() + passedOver;
    if (now > reported) shared.missed.fetch_add(now - reported, std::memory_order_relaxed);
    reported = std::max(reported, now);
  };
  auto nextAsk = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKernelAskMs);
  bool more = false;  // the last drain was cut short: records wait, so the next wait does not
  for (;;) {
    const auto woken = reader.Wait(more ? 0 : kKernelAskMs, run->stop.Get());
    if (woken == vane::RingReader::Woken::Stop) break;
    // Records a cut drain left come first, even once the driver has let go of the ring.
    if (woken == vane::RingReader::Woken::Ended && !more) {
      // The driver let go of the ring (its last records are drained): nothing more comes. The
      // connection's end, when it ended, says why; it may follow the ring's by a moment.
      because = run->device->EndedBecause(kConnectionEndWaitMs);
      if (because == vane::kStatusSuccess) because = vane::kStatusNoSuchDevice;
      break;
    }
    // A drain cut short leaves records in the ring: the next one follows at once, until the losses
    // below the driver are due to be asked for.
    more = true;
    for (bool& cut = more; cut;) {
      {
        // The stop waits for a drain under way, never for the driver.
        std::lock_guard lock(run->lock);
        if (run->stopping) break;
        run->draining = true;
      }
      cut = false;
      reader.Drain(deliver, kDrainBatch, &cut);
      {
        std::lock_guard lock(run->lock);
        run->draining = false;
        run->ended.notify_all();
      }
      countMissed();
      if (cut && std::chrono::steady_clock::now() >= nextAsk) break;
    }
    if (stopping()) break;
    if (std::chrono::steady_clock::now() >= nextAsk) {
      // Asked here, not on the window thread: a driver that stops answering holds up only this
      // thread, and only until the handle's reply limit ends the capture.
      nextAsk = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKernelAskMs);
      if (raiseFromVaned && nextAsk >= nextRaiseAsk) {
        nextRaiseAsk = nextAsk + std::chrono::milliseconds(kRaiseAskAgainMs);
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        const bool raised = (::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (errno == 0 && nice < 0);
        if (!raised) askRaise();
      }
      if (!countLostBelow()) {
        const std::uint32_t ended = run->device->EndedBecause(0);
        if (ended != vane::kStatusSuccess) {
          because = ended;
          break;
        }
      }
    }
  }
  if (because == 0) {
    // What the ring holds now that crossed before the stop goes to the capture first, before any
    // last request: it needs no answer of the driver's, which a busy host may keep past the stop's
    // wait (frames drained only after that answer would be counted as missed, not kept). Until a
    // frame from after the stop (the driver hands them over in order: all before it are here), the
    // ring is empty, or, for a reader that was behind the stream, a moment at most (the stop
    // waits for this as it waits for a drain under way).
    const std::int64_t stopAt = run->stopAskedAt.load(std::memory_order_acquire);
    bool pastStop = false, cut = true;
    const auto until = std::chrono::steady_clock::now() + kBehindDrain;
    while (cut && !pastStop && std::chrono::steady_clock::now() < until) {
      cut = false;
      reader.Drain(
          [&](const vane::RingFrame& frame) {
            if (frame.arrivalTime > static_cast<std::uint64_t>(stopAt)) pastStop = true;
            deliver(frame);
          },
          kDrainBatch, &cut);
    }
    // The last of the losses while the capture still counts them, then no more frames wanted;
    // those the ring still gets from before the stop are the capture's and are kept.
    countLostBelow();
    // The reader was behind the stream when the stop came (the ring still held frames from before
    // it after that moment): vaned may hold more in its kernel ring, handed over as the ring frees.
    // The stop is let go and the rest is counted late, as below.
    const bool behind = cut && !pastStop && !run->countingLate.load(std::memory_order_acquire);
    if (behind) {
      std::lock_guard lock(run->lock);
      run->settling = true;
      run->ended.notify_all();
    }
    if ((behind || run->countingLate.load(std::memory_order_acquire)) &&
        run->device->EndedBecause(0) == vane::kStatusSuccess) {
      // The stop did not wait for a stalled driver, which now answers again, or for a reader that
      // was behind: what crossed the adapter before the stop and still lies in vaned's kernel ring
      // comes now, in order. Taken until a frame from after the stop comes or the ring stays
      // quiet; each is counted as missed once the stop has ended the capture.
      auto quietSince = std::chrono::steady_clock::now();
      while (!pastStop && std::chrono::steady_clock::now() - quietSince < kLateSettle) {
        if (reader.Wait(50) == vane::RingReader::Woken::Ended) break;
        const std::size_t taken = reader.Drain([&](const vane::RingFrame& frame) {
          if (frame.arrivalTime > static_cast<std::uint64_t>(stopAt)) pastStop = true;
          deliver(frame);
        });
        if (taken != 0) quietSince = std::chrono::steady_clock::now();
      }
    }
    InRequest(*run, [&] { return SetPacketFilter(run->device.get(), 0); });
    reader.Drain(deliver);
  }
  countMissed();
  // Drops left out of a stall across the stop may have been frames of the capture (nothing tells
  // when the system dropped them): its count is then not whole, and the log says so.
  if (dropsLeftOut) shared.lateCountLost.store(true, std::memory_order_release);
  // The driver stops writing into the ring.
  InRequest(*run, [&] { return run->device->UnmapRing(); });
  {
    std::lock_guard lock(run->lock);
    if (because != 0 && !run->stopping) {
      shared.endedBecause.store(because);
      shared.refusedAt.store(ChannelStage::None);
      shared.state.store(ChannelState::Idle);
    }
  }
  finish(because);
}

void RaisePriority(std::thread& thread) {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);  // refused without privilege
}

}  // namespace

struct ReceiveChannel::Impl {
 public:
  Impl(DriverDevice device, std::string adapter, FrameCallback callback, std::uint32_t dataSize, void* userData)
      : adapter_(std::move(adapter)), callback_(callback), dataSize_(dataSize), userData_(userData) {
    shared_->device = std::move(device);
  }
  ~Impl() { Stop(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::uint32_t Start(bool held);
  std::uint32_t Stop();
  void Release();
  ChannelState State() const { return shared_->state.load(); }
  std::uint32_t EndedBecause() const { return shared_->endedBecause.load(); }
  ChannelStage RefusedAt() const { return shared_->refusedAt.load(); }
  std::uint64_t FramesMissed() const { return shared_->missed.load(std::memory_order_relaxed); }
  std::uint64_t LostBelow() const { return shared_->lostBelow.load(std::memory_order_relaxed); }
  std::uint64_t LostAtStart() const { return shared_->lostAtStart.load(std::memory_order_relaxed); }
  bool CountingLate() const { return shared_->countingLate.load(std::memory_order_acquire); }
  bool LateCountLost() const { return shared_->lateCountLost.load(std::memory_order_acquire); }
  DriverDevice Device() const {
    std::lock_guard lock(shared_->deviceLock);
    return shared_->device;
  }

 private:
  std::string adapter_;
  FrameCallback callback_;
  std::uint32_t dataSize_;
  void* userData_;
  std::shared_ptr<ChannelShared> shared_ = std::make_shared<ChannelShared>();
  std::mutex lock_;  // Start and Stop
  std::shared_ptr<ReceiveRun> run_;  // set from start until stop: the thread may be running
  std::thread thread_;
};

std::uint32_t ReceiveChannel::Impl::Start(bool held) {
  std::unique_lock lock(lock_);
  if (run_) {
    std::unique_lock runLock(run_->lock);
    const bool finished = run_->finished;
    runLock.unlock();
    if (!finished) return 0;  // running, or about to: nothing changes
    // The previous thread ended on its own (refused, or the driver let go): clear it away.
    lock.unlock();
    Stop();
    lock.lock();
    if (run_) return 0;
  }
  if (dataSize_ < vane::kFrameRecordSize || dataSize_ > vane::kMaxRingDataSize) {
    SetDriverError(kDriverErrorInvalidParameter);
    return kDriverErrorInvalidParameter;
  }
  auto run = std::make_shared<ReceiveRun>();
  run->device = Device();
  run->adapter = adapter_;
  run->dataSize = dataSize_;
  run->callback = callback_;
  run->userData = userData_;
  run->shared = shared_;
  shared_->endedBecause.store(0);
  shared_->refusedAt.store(ChannelStage::None);
  shared_->lateCountLost.store(false);
  run->stop.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (held) run->release.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!run->stop.Valid() || (held && !run->release.Valid())) {
    SetDriverError(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  shared_->state.store(ChannelState::Idle);
  try {
    thread_ = std::thread([run] { ReceiveThreadProc(run); });
  } catch (const std::system_error&) {
    SetDriverError(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  RaisePriority(thread_);
  run_ = std::move(run);
  SetDriverError(0);
  return 0;
}

void ReceiveChannel::Impl::Release() {
  std::lock_guard lock(lock_);
  if (!run_ || !run_->release.Valid()) return;
  const std::uint64_t one = 1;
  (void)!::write(run_->release.Get(), &one, sizeof one);
}

ReceiveChannel::ReceiveChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReceiveChannel::~ReceiveChannel() = default;

std::uint32_t ReceiveChannel::Impl::Stop() {
  std::lock_guard lock(lock_);
  if (!run_) return 0;
  std::shared_ptr<ReceiveRun> run = std::move(run_);
  const std::int64_t askedAt = SteadyNow();
  {
    std::lock_guard runLock(run->lock);
    run->stopAskedAt.store(askedAt, std::memory_order_release);
    // What the driver had lost in the ring up to now is the capture's, whenever the thread learns
    // it (a thread that the host keeps waiting learns it after the stop's prompt wait).
    if (run->ring) run->droppedAtStop.store(run->ring->FramesDropped(), std::memory_order_release);
    run->stopping = true;
    shared_->state.store(ChannelState::Stopping);
  }
  const std::uint64_t one = 1;
  (void)!::write(run->stop.Get(), &one, sizeof one);
  // First no frame may be on its way to the callback any more: the drain under way ends (it
  // never waits for the driver). A callback stuck for longer than the stop's wait is given up.
  bool delivering = false;
  {
    std::unique_lock runLock(run->lock);
    delivering = !run->ended.wait_for(runLock, std::chrono::milliseconds(gStopWaitMs.load()),
                                      [&] { return run->finished || !run->draining; });
  }
  // Then the thread's last requests (the last loss count, the filter back to 0, the unmap) are
  // waited for as long as the driver answers them promptly. A driver that keeps one is not
  // waited for here, nor the rest of a stream the reader was behind (settling): the thread goes on
  // without the callback, waits for the driver as long as any request does (the reply limit gives
  // a driver that does not answer up), counts as missed what crossed before the stop and the
  // driver hands over once it runs again (or as its ring frees), and ends.
  bool ended = false;
  bool countingLate = false;
  if (!delivering) {
    std::unique_lock runLock(run->lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gStopWaitMs.load());
    while (!run->finished && std::chrono::steady_clock::now() < deadline) {
      // The wait counts from the stop on: a request the thread was already inside when the stop
      // came (a busy host may have kept the driver from it for a while) gets the whole wait too,
      // so that what the reader's own ring holds still reaches the capture once it is answered.
      const std::int64_t since = run->inRequestSince.load(std::memory_order_acquire);
      const std::int64_t waitedFrom = std::max(since, askedAt);
      if (run->settling || (since != 0 && std::chrono::nanoseconds(SteadyNow() - waitedFrom) > kWindDownWait)) {
        // Still opening its device, the thread finishes on its own within the reply limit too,
        // with nothing to count.
        if (Device()) {
          run->countingLate.store(true, std::memory_order_release);
          shared_->countingLate.store(true, std::memory_order_release);
          countingLate = true;
        }
        break;
      }
      run->ended.wait_for(runLock, std::chrono::milliseconds(20));
    }
    ended = run->finished;
    // Set with countingLate under the lock: no frame the thread takes from now on reaches the
    // callback.
    if (!ended) run->abandoned = true;
  }
  if (countingLate) {
    std::lock_guard lateLock(gLateRunsLock);
    gLateRuns.push_back(run);
  }
  if (!ended) {
    std::lock_guard runLock(run->lock);
    run->abandoned = true;
  }
  std::uint32_t result = 0;
  if (ended) {
    thread_.join();
  } else {
    // The thread holds its own share of the ring, the stop event and the device: nothing it
    // may still use is freed under it, and it hands no more frames to the callback.
    thread_.detach();
    if (delivering) result = kErrorWaitTimeout;
  }
  run.reset();
  shared_->state.store(ChannelState::Idle);
  return result;
}

std::unique_ptr<ReceiveChannel> CreateReceiveChannel(DriverDevice device, FrameCallback callback,
                                                     std::uint32_t ringDataSize, void* userData) {
  if (!device || !callback) {
    SetDriverError(kDriverErrorInvalidParameter);
    return nullptr;
  }
  return std::make_unique<ReceiveChannel>(
      std::make_unique<ReceiveChannel::Impl>(std::move(device), std::string(), callback, ringDataSize, userData));
}

std::unique_ptr<ReceiveChannel> CreateReceiveChannelOn(const std::string& adapter, FrameCallback callback,
                                                       std::uint32_t ringDataSize, void* userData) {
  if (adapter.empty() || !callback) {
    SetDriverError(kDriverErrorInvalidParameter);
    return nullptr;
  }
  return std::make_unique<ReceiveChannel>(
      std::make_unique<ReceiveChannel::Impl>(nullptr, adapter, callback, ringDataSize, userData));
}

std::uint32_t StartReceiveChannel(ReceiveChannel* channel, bool held) {
  if (!channel) {
    SetDriverError(kDriverErrorInvalidParameter);
    return kDriverErrorInvalidParameter;
  }
  return channel->Get().Start(held);
}

void ReleaseReceiveChannel(ReceiveChannel* channel) {
  if (channel) channel->Get().Release();
}

std::uint32_t StopReceiveChannel(ReceiveChannel* channel) {
  if (!channel) return kDriverErrorInvalidParameter;
  return channel->Get().Stop();
}

std::uint32_t DestroyReceiveChannel(std::unique_ptr<ReceiveChannel> channel) {
  if (!channel) return kDriverErrorInvalidParameter;
  const std::uint32_t result = channel->Get().Stop();
  channel.reset();
  return result;
}

ChannelState GetChannelState(const ReceiveChannel* channel) {
  return channel ? channel->Get().State() : ChannelState::Idle;
}

std::uint32_t GetChannelEndedBecause(const ReceiveChannel* channel) {
  return channel ? channel->Get().EndedBecause() : 0;
}
ChannelStage GetChannelRefusedAt(const ReceiveChannel* channel) {
  return channel ? channel->Get().RefusedAt() : ChannelStage::None;
}
std::uint64_t ChannelFramesMissed(const ReceiveChannel* channel) { return channel ? channel->Get().FramesMissed() : 0; }
std::uint64_t ChannelLostBelow(const ReceiveChannel* channel) { return channel ? channel->Get().LostBelow() : 0; }
std::uint64_t ChannelLostAtStart(const ReceiveChannel* channel) { return channel ? channel->Get().LostAtStart() : 0; }
bool ChannelCountingLate(const ReceiveChannel* channel) { return channel && channel->Get().CountingLate(); }
bool ChannelLateCountLost(const ReceiveChannel* channel) { return channel && channel->Get().LateCountLost(); }
DriverDevice GetChannelDevice(const ReceiveChannel* channel) { return channel ? channel->Get().Device() : nullptr; }

void SetChannelStopWait(int milliseconds) { gStopWaitMs = milliseconds > 0 ? milliseconds : kStopWaitMs; }

}  // namespace zx
