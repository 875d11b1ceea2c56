// The driver access library (see DriverAccess.h).

#include "analyzer/capture/DriverAccess.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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
constexpr int kReceiveWaitMs = 1000;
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
  return true;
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

bool DriverDeviceExists() {
  std::uint32_t status = 0;
  auto handle = Connect(status);
  SetDriverError(status);
  return handle != nullptr;
}

bool InstallAndStartDriver() {
  // One start at a time: two threads that find the driver missing start one daemon.
  static std::mutex starting;
  std::lock_guard lock(starting);
  if (DriverDeviceExists()) return true;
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

DriverDevice OpenDriverDevice(const std::string& adapter) {
  std::uint32_t status = 0;
  std::unique_ptr<vane::DeviceHandle> handle = Connect(status);
  if (!handle) {
    if (!InstallAndStartDriver()) return nullptr;
    handle = Connect(status);
    if (!handle) {
      SetDriverError(status);
      return nullptr;
    }
  }
  status = handle->OpenAdapter(adapter);
  if (status == vane::kStatusSuccess) status = handle->AttachAdapter(adapter);
  SetDriverError(status);
  if (status != vane::kStatusSuccess) return nullptr;
  return DriverDevice(std::move(handle));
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
    mapped = usage.users > 0;
  }
  if (mapped) {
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

// One run of the receive thread: everything the thread uses, shared with the channel so that
// a thread that does not end in time keeps it alive.
struct ReceiveRun {
  DriverDevice device;
  FrameCallback callback = nullptr;
  void* userData = nullptr;
  std::unique_ptr<vane::SharedRing> ring;
  vane::UniqueFd stop;
  std::shared_ptr<std::atomic<ChannelState>> state;  // the channel's
  std::shared_ptr<std::atomic<std::uint32_t>> endedBecause;  // the channel's
  std::shared_ptr<std::atomic<std::uint64_t>> missed;  // the channel's
  std::atomic<bool> stopping{false};  // set under `lock` by the stop
  // Set under `lock` by a stop that gave up waiting for the thread: whatever the callback was
  // given may be gone, so no further frame reaches it.
  bool abandoned = false;

  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::uint32_t result = 0;
};

void ReceiveThreadProc(const std::shared_ptr<ReceiveRun>& run) {
  std::uint32_t result = SetPacketFilter(run->device.get(), kReceiveFilter);
  if (result == vane::kNdisSuccess) {
    {
      // Running only when no stop has begun: a stop that came first keeps its state.
      std::lock_guard lock(run->lock);
      if (!run->stopping) run->state->store(ChannelState::Running);
    }
    vane::RingReader reader(*run->ring);
    std::uint64_t passedOver = 0;  // frames that came after the stop gave up waiting
    auto deliver = [&run, &passedOver](const vane::RingFrame& frame) {
      // The frames drained while a stop is under way are the capture's too (it captures until
      // the stop is done); only a stop that gave up waiting for this thread takes the callback
      // away, and what comes after that is counted as missed.
      if (run->stopping.load(std::memory_order_acquire)) {
        std::lock_guard lock(run->lock);
        if (run->abandoned) {
          ++passedOver;
          return;
        }
      }
      run->callback(frame.bytes.data(), static_cast<std::uint32_t>(frame.bytes.size()), frame.arrivalTime,
                    frame.checksumNotReady ? kFrameChecksumNotReady : 0u, run->userData);
    };
    std::uint32_t because = 0;
    // Frames meant for this channel that never reach it: those the driver found no room for
    // in the ring, those lost in it and those passed over after an abandoned stop. Added to the
    // channel's count as they become known.
    std::uint64_t reported = 0;
    auto countMissed = [&] {
      const std::uint64_t now = run->ring->FramesDropped() + reader.Lost() + passedOver;
      if (now > reported) run->missed->fetch_add(now - reported, std::memory_order_relaxed);
      reported = std::max(reported, now);
    };
    for (;;) {
      const auto woken = reader.Wait(kReceiveWaitMs, run->stop.Get());
      if (woken == vane::RingReader::Woken::Stop) {
        // No frame is taken for this handle from here on; those already in the ring are kept.
        SetPacketFilter(run->device.get(), 0);
        reader.Drain(deliver);
        break;
      }
      if (woken == vane::RingReader::Woken::Ended) {
        // The driver let go of the ring (its last records are drained): nothing more comes. The
        // connection's end, when it ended, says why; it may follow the ring's by a moment.
        because = run->device->EndedBecause(kConnectionEndWaitMs);
        if (because == vane::kStatusSuccess) because = vane::kStatusNoSuchDevice;
        break;
      }
      reader.Drain(deliver);
      countMissed();
    }
    countMissed();
    result = because;
    std::lock_guard lock(run->lock);
    if (because != 0 && !run->stopping) {
      run->endedBecause->store(because);
      run->state->store(ChannelState::Idle);
    }
  }
  std::lock_guard lock(run->lock);
  run->finished = true;
  run->result = result;
  run->ended.notify_all();
}

void RaisePriority(std::thread& thread) {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);  // refused without privilege
}

}  // namespace

struct ReceiveChannel::Impl {
 public:
  Impl(DriverDevice device, FrameCallback callback, std::uint32_t dataSize, void* userData)
      : device_(std::move(device)), callback_(callback), dataSize_(dataSize), userData_(userData) {}
  ~Impl() { Stop(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::uint32_t Start();
  std::uint32_t Stop();
  ChannelState State() const { return state_->load(); }
  std::uint32_t EndedBecause() const { return endedBecause_->load(); }
  std::uint64_t FramesMissed() const { return missed_->load(std::memory_order_relaxed); }

 private:
  DriverDevice device_;
  FrameCallback callback_;
  std::uint32_t dataSize_;
  void* userData_;
  std::shared_ptr<std::atomic<ChannelState>> state_ = std::make_shared<std::atomic<ChannelState>>(ChannelState::Idle);
  std::shared_ptr<std::atomic<std::uint32_t>> endedBecause_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> missed_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::mutex lock_;  // Start and Stop
  std::shared_ptr<ReceiveRun> run_;  // set from start until stop: the thread may be running
  std::thread thread_;
};

std::uint32_t ReceiveChannel::Impl::Start() {
  std::unique_lock lock(lock_);
  if (run_) {
    std::unique_lock runLock(run_->lock);
    const bool finished = run_->finished;
    runLock.unlock();
    if (!finished) return 0;  // running, or about to: nothing changes
    // The previous thread ended on its own (its packet filter was refused): clear it away.
    lock.unlock();
    Stop();
    lock.lock();
    if (run_) return 0;
  }
  auto run = std::make_shared<ReceiveRun>();
  run->device = device_;
  run->callback = callback_;
  run->userData = userData_;
  run->state = state_;
  run->endedBecause = endedBecause_;
  endedBecause_->store(0);
  run->missed = missed_;
  if (dataSize_ < vane::kFrameRecordSize || dataSize_ > vane::kMaxRingDataSize) {
    SetDriverError(kDriverErrorInvalidParameter);
    return kDriverErrorInvalidParameter;
  }
  // The driver makes the ring and hands its memory and event over.
  std::uint32_t result = device_->MapRing(dataSize_, run->ring);
  if (result != vane::kStatusSuccess) {
    // Without a mapped ring the thread would find no frames: the channel stays idle.
    SetDriverError(result);
    return result;
  }
  run->stop.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!run->stop.Valid()) {
    device_->UnmapRing();
    SetDriverError(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  state_->store(ChannelState::Idle);
  try {
    thread_ = std::thread([run] { ReceiveThreadProc(run); });
  } catch (const std::system_error&) {
    device_->UnmapRing();
    SetDriverError(kErrorNotEnoughMemory);
    return kErrorNotEnoughMemory;
  }
  RaisePriority(thread_);
  run_ = std::move(run);
  SetDriverError(0);
  return 0;
}

ReceiveChannel::ReceiveChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReceiveChannel::~ReceiveChannel() = default;

std::uint32_t ReceiveChannel::Impl::Stop() {
  std::lock_guard lock(lock_);
  if (!run_) return 0;
  std::shared_ptr<ReceiveRun> run = std::move(run_);
  {
    std::lock_guard runLock(run->lock);
    run->stopping = true;
    state_->store(ChannelState::Stopping);
  }
  const std::uint64_t one = 1;
  (void)!::write(run->stop.Get(), &one, sizeof one);
  bool ended = false;
  {
    std::unique_lock runLock(run->lock);
    ended = run->ended.wait_for(runLock, std::chrono::milliseconds(gStopWaitMs.load()),
                                [&] { return run->finished; });
    if (!ended) run->abandoned = true;
  }
  // The driver stops writing into the ring either way.
  device_->UnmapRing();
  std::uint32_t result = 0;
  if (ended) {
    thread_.join();
  } else {
    // The thread holds its own share of the ring, the stop event and the device: nothing it
    // may still use is freed under it.
    thread_.detach();
    result = kErrorWaitTimeout;
  }
  run.reset();
  state_->store(ChannelState::Idle);
  return result;
}

std::unique_ptr<ReceiveChannel> CreateReceiveChannel(DriverDevice device, FrameCallback callback,
                                                     std::uint32_t ringDataSize, void* userData) {
  if (!device || !callback) {
    SetDriverError(kDriverErrorInvalidParameter);
    return nullptr;
  }
  return std::make_unique<ReceiveChannel>(
      std::make_unique<ReceiveChannel::Impl>(std::move(device), callback, ringDataSize, userData));
}

std::uint32_t StartReceiveChannel(ReceiveChannel* channel) {
  if (!channel) {
    SetDriverError(kDriverErrorInvalidParameter);
    return kDriverErrorInvalidParameter;
  }
  return channel->Get().Start();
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
std::uint64_t ChannelFramesMissed(const ReceiveChannel* channel) { return channel ? channel->Get().FramesMissed() : 0; }

void SetChannelStopWait(int milliseconds) { gStopWaitMs = milliseconds > 0 ? milliseconds : kStopWaitMs; }

}  // namespace zx
