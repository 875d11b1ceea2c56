#pragma once
// The driver access library: the analyzer's only road to the capture driver. It finds the
// driver (the vaned daemon, reached through its Unix socket, or a driver in this process that
// tests install), opens device handles bound to one adapter, wraps the device requests, and
// runs the receive channel: the shared ring that the driver fills and the receive thread that
// drains it and hands every frame to a callback (the board's frame handler).
//
// Every function reports failure through its result and, where the text says so, also through
// the process-wide last-error word (SetDriverError/TakeDriverError).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

#include "driver/client/DeviceHandle.h"
#include "driver/client/Vane.h"

namespace zx {

// ---- Last-error word (any thread; atomic exchange) ----
void SetDriverError(std::uint32_t code);
std::uint32_t TakeDriverError();

// Error codes the library stores besides NT/NDIS statuses of the driver.
inline constexpr std::uint32_t kDriverErrorInvalidParameter = 87;
inline constexpr std::uint32_t kDriverErrorNotImplemented = 120;  // no driver transport configured

// ---- How the driver is reached ----
// Opens one device handle on the driver, or null with `status` set. The default connects to the
// vaned socket (DriverSocketPath); tests install one that serves a driver in this process.
using DriverConnector = std::function<std::unique_ptr<vane::DeviceHandle>(std::uint32_t& status)>;
// Installs `connector` (an empty one restores the socket connector).
void SetDriverConnector(DriverConnector connector);
// The socket of vaned: $VANE_SOCKET when set, else the per-user runtime socket when it exists,
// else /run/vane.sock.
std::string DriverSocketPath();
// The vaned this library starts when none answers: the one in the program folder.
std::filesystem::path DaemonProgramPath();
// Errors of starting it (the last-error word after a failed open): the program is not there,
// or it is not safe to run (not owned by root or this user, or writable by others).
inline constexpr std::uint32_t kDriverErrorDaemonMissing = 2;
inline constexpr std::uint32_t kDriverErrorDaemonUntrusted = 5;
// Nothing listens at the socket: it is left over from a vaned that ended without removing it (one
// that was killed), and this user's own vaned could not take its place (the socket belongs to
// another user, as a system-wide service's does). No vaned is started then.
inline constexpr std::uint32_t kDriverErrorServiceLeftOver = 0x20000001;
// Nothing is at the socket at all (a vaned that ended removed it), and this user's own vaned
// could not listen there (the socket's folder is another user's, as a system-wide service's is).
// No vaned is started then.
inline constexpr std::uint32_t kDriverErrorServiceGone = 0x20000002;

// A vaned this process did not start (run by hand or by the system) that refused the capture
// rights at the last open: it keeps the capabilities it started with, so only a new start of it
// takes up a grant. Its process number and user; its program file and arguments where this user
// may read them (else empty). Nothing when the last refusal came from a vaned this process
// started (started again with the grant at the next open), or when that vaned has ended since.
// Whether its bounding set lacks cap_net_raw or cap_net_admin (it was started without them: no
// grant to its program file reaches it), where that can be read.
struct ForeignService {
  int pid = 0;
  uid_t uid = 0;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::optional<bool> rightsOutOfBounds;
};
std::optional<ForeignService> ForeignServiceWithoutRights();

// A device handle shared by the board, its receive channel and its error thread.
using DriverDevice = std::shared_ptr<vane::DeviceHandle>;

// ---- Usage count (program start and end) ----
// The driver daemon counts its own clients, so a crashed analyzer never leaves a count behind;
// these keep this process's registration: a count of users in the process and the remove
// flag that CloseDriverDevice records. Both return true.
bool MapSharedParams();
// The last user of the process calls RemoveDriver when the remove flag is set.
bool UnmapSharedParams();

// ---- Driver presence ----
// True when a device handle opens on the driver (the vaned socket connects); the handle is
// closed again. Sets the last-error word.
bool DriverDeviceExists();
// True when the driver is present, or once vaned of the program folder has been started and
// its socket answers (a few seconds at most). The program is started only when it is a regular
// file owned by root or this user and writable by neither group nor others; it runs with
// --exit-when-idle and this process holds a connection to it (its registration) until
// RemoveDriver. False with the cause in the last-error word (5: the program was refused).
// A driver served in this process (SetDriverConnector) is never started from here.
bool InstallAndStartDriver();
// Lets go of this process's registration with a daemon it started, which then ends once its
// last client has gone. A daemon the system runs is left alone. True.
bool RemoveDriver();

// ---- Device handles ----
// Opens a handle and binds it to the adapter (the name the driver opens it by: the interface
// name, TAdapterInfo::GetDevicePath): open request, then attach request. Null on failure, with
// the cause in the last-error word (0 after success). A daemon that this process started and
// that refuses the open for want of the capture rights is ended and started again when its
// program file has changed since it was started (capabilities granted to the file count only
// from the next exec), and the open is tried once more: a grant made while the analyzer runs
// takes effect at the next open.
DriverDevice OpenDriverDevice(const std::string& adapter);
// Records in the usage block whether the driver should be removed, then releases the handle.
// False for a null handle.
bool CloseDriverDevice(DriverDevice& device);
// Driver OID 0xF0020105: true when bit 0 is clear and bit 1 set.
bool QueryDriverFlags(vane::DeviceHandle& device);

// ---- Requests ----
// Presets the block's status to NDIS_STATUS_FAILURE, sends it and, for a successful query
// (types 0 and 2), copies min(bytes written, answer.size()) bytes of the answer into `answer`.
// Returns the block's NDIS status; kNdisAdapterNotOpen for a null device.
std::uint32_t AdapterRequest(vane::DeviceHandle* device, vane::OidRequest& block, std::span<std::uint8_t> answer = {});
std::uint32_t DriverRequest(vane::DeviceHandle* device, vane::OidRequest& block, std::span<std::uint8_t> answer = {});
// Sends one frame and waits for it; 0 on success, else the failure's status.
std::uint32_t SendFrameIoctl(vane::DeviceHandle* device, std::span<const std::uint8_t> frame);

// ---- Receive channel ----
// Called on the receive thread for every frame, straight from the shared memory: copy what you
// keep before returning. `driverTime` is the driver's frame time (see CaptureClock.h); `marks`
// holds kFrameChecksumNotReady for a frame whose transport checksum the sending host's adapter
// fills in later. The result is ignored.
inline constexpr std::uint32_t kFrameChecksumNotReady = 0x1;
using FrameCallback = bool (*)(const std::uint8_t* frame, std::uint32_t length, std::uint64_t driverTime,
                               std::uint32_t marks, void* userData);

// Held: a start asked to be held has its ring and its packet filter; the frames wait in the ring
// until ReleaseReceiveChannel.
enum class ChannelState : std::uint32_t { Idle = 0, Held = 1, Running = 2, Stopping = 3 };
// The step of a channel's start that the driver refused (None: no refusal, or it ended later).
enum class ChannelStage : std::uint32_t { None = 0, Open, Ring, Filter };

// The channel's record: complete here so that its owners can destroy it; its contents are the
// library's. Destroying a channel stops it when it runs.
class ReceiveChannel {
 public:
  struct Impl;  // defined in DriverAccess.cpp
  explicit ReceiveChannel(std::unique_ptr<Impl> impl);
  ~ReceiveChannel();
  ReceiveChannel(const ReceiveChannel&) = delete;
  ReceiveChannel& operator=(const ReceiveChannel&) = delete;
  Impl& Get() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A new idle channel on `device`, or null (error 87 for a null device or callback). The ring's
// data area has `ringDataSize` bytes (the board uses kBoardRingDataSize), or, when the driver
// refuses the adapter's kernel ring beside it for the ring memory budget, half as much, and so
// on down to 4 MiB: the largest that the budget holds.
std::unique_ptr<ReceiveChannel> CreateReceiveChannel(DriverDevice device, FrameCallback callback,
                                                     std::uint32_t ringDataSize, void* userData);
// The same for a channel whose thread opens its own device on `adapter` (OpenDriverDevice) when
// it starts, so that the caller never waits for the driver; GetChannelDevice gives the device
// once it is open. Null (87) for an empty name or no callback.
std::unique_ptr<ReceiveChannel> CreateReceiveChannelOn(const std::string& adapter, FrameCallback callback,
                                                       std::uint32_t ringDataSize, void* userData);
// Starts the receive thread and returns at once: the thread opens the device (when the channel
// has none), has the driver make and map the ring, switches the adapter's packet filter to
// directed + promiscuous (0x21) and then delivers frames (the channel is Running from then on).
// A step the driver refuses ends the thread before the first frame: the channel is idle again,
// GetChannelRefusedAt says which step and GetChannelEndedBecause the driver's status. 0 or an
// error of the start itself (87 for null or a data size the ring cannot have). Starting a running
// channel returns 0 and changes nothing; a channel whose thread ended on its own starts afresh.
// `held`: once the driver has taken every step, the channel is Held and hands no frame over (they
// wait in the ring) until ReleaseReceiveChannel, so that the caller can make ready for them, only
// once the capture is sure to start; a stop while held hands none over.
std::uint32_t StartReceiveChannel(ReceiveChannel* channel, bool held = false);
// Lets a held channel deliver its frames (it is Running from then on). Nothing for another state.
void ReleaseReceiveChannel(ReceiveChannel* channel);
// Stops the thread. No callback begins once the stop has begun, and the stop returns once none
// runs: it waits for a drain under way (up to 10 s; a callback stuck longer is given up and 258 is
// returned), then for the thread's last requests (the last loss count, the packet filter back to
// 0, the ring's unmap) only while the driver answers them promptly; a thread whose driver keeps
// a request finishes on its own with its own share of the ring and the device. Stopping an idle
// channel returns 0; the channel is idle again either way.
std::uint32_t StopReceiveChannel(ReceiveChannel* channel);
// Stops when running and frees the channel. 87 for null.
std::uint32_t DestroyReceiveChannel(std::unique_ptr<ReceiveChannel> channel);
ChannelState GetChannelState(const ReceiveChannel* channel);
// Why the channel's thread ended on its own: 0 while it runs, after a stop and for an idle
// channel. After a refused start (GetChannelRefusedAt not None) the driver's status of the refused
// step. Else the ring's driver let go of it: vane::kStatusEndedForAnotherUser (vaned ended the
// connection to make room for another user's), vane::kStatusServiceGone (vaned was stopped or
// killed), vane::kStatusServiceNotAnswering (a request got no answer within the reply limit) or
// vane::kStatusNoSuchDevice (the connection lives, the adapter's capture ended). The channel is
// idle then; the next start clears it.
std::uint32_t GetChannelEndedBecause(const ReceiveChannel* channel);
ChannelStage GetChannelRefusedAt(const ReceiveChannel* channel);
// The channel's device: the one it was made with, or the one its thread opened (null until then).
DriverDevice GetChannelDevice(const ReceiveChannel* channel);
// The adapter's losses below the driver (frames the system dropped before the driver had them),
// asked by the receive thread every 250 ms and at the stop, over the channel's whole life:
// those of the capture (from the moment the adapter gave frames), and those of the driver's own
// start (frames that crossed the adapter between the ring's map and that moment). Read on any
// thread; they only grow.
std::uint64_t ChannelLostBelow(const ReceiveChannel* channel);
std::uint64_t ChannelLostAtStart(const ReceiveChannel* channel);
// Frames the driver had for the channel that never reached its callback, over the channel's
// whole life: the ring had no room for them, or they were lost in it (0 for null). Read on any
// thread; it only grows.
std::uint64_t ChannelFramesMissed(const ReceiveChannel* channel);
// Whether the channel's last stop left its thread waiting for a stalled driver (the stop did
// not wait for it): until it ends, within the reply limit, ChannelFramesMissed still grows by the
// frames that crossed before the stop and that the driver hands over once it runs again. The
// channel's device (the thread's connection) is then still in use and not to be asked anything.
bool ChannelCountingLate(const ReceiveChannel* channel);
// Whether that late count ended without the driver's answer (the connection was given up as not
// answering, or vaned went), or the stop left out the drops of a driver stalled across it (they
// cannot be placed before or after the stop): frames that crossed before the stop may then be
// missing without a count. Set once ChannelCountingLate is false; cleared by the next start.
bool ChannelLateCountLost(const ReceiveChannel* channel);

// For tests: how long a stop waits for the receive thread (10 s; zero or less restores it).
void SetChannelStopWait(int milliseconds);

}  // namespace zx
