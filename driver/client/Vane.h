#pragma once
// The capture driver's interface towards the analyzer: the device-control codes, the statuses
// they complete with, the OIDs the driver answers itself, the request block and the layout of
// the shared receive ring. Both sides include this one header.
//
// Every record here is little-endian with a fixed layout. The structs mirror the layouts field
// by field (their sizes and offsets are asserted below) so that code can name the offsets, but
// code that reads or writes the records as bytes goes through zw::ByteView, zw::ByteReader and
// zw::ByteWriter, never through a cast of received bytes.
//
// One change from the original device interface: a set request carries the data to set inside
// the block's data area (offset 44). The block's caller-buffer word at offset 28 is not read
// by the driver; a caller may leave it zero.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vane {

// ---- Device-control codes (device type 0x8000, any access) ----
inline constexpr std::uint32_t kIoctlOpenAdapter = 0x80000000;     // input: adapter name
inline constexpr std::uint32_t kIoctlFindAdapter = 0x80000004;     // input: adapter name
inline constexpr std::uint32_t kIoctlAttachAdapter = 0x80000008;   // input: adapter name
inline constexpr std::uint32_t kIoctlNothing = 0x8000000C;
inline constexpr std::uint32_t kIoctlAdapterRequest = 0x80000010;  // OidRequest in and out
inline constexpr std::uint32_t kIoctlSendFrame = 0x80000015;       // input: the frame
inline constexpr std::uint32_t kIoctlDriverRequest = 0x80000018;   // OidRequest in and out
inline constexpr std::uint32_t kIoctlMapRing = 0x8000001F;         // input: data size (none unmaps); answer: the ring
// vaned's own (the driver refuses it): input: the id of the calling thread, the ring's reader. vaned
// gives that thread the scheduling a reader run by root gives itself (the lowest real-time
// priority; nice -10 where that is refused) while the connection's capture runs (ring mapped, packet
// filter taken; else kStatusUnsuccessful), once it has proved it a live thread of the connected
// client's own process, run by the client's user, in vaned's PID namespace; any other id is refused
// (kStatusAccessDenied). The thread is lowered when the capture stops.
inline constexpr std::uint32_t kIoctlRaiseReader = 0x80000020;

// ---- NT statuses that requests complete with ----
inline constexpr std::uint32_t kStatusSuccess = 0x00000000;
inline constexpr std::uint32_t kStatusPending = 0x00000103;
inline constexpr std::uint32_t kStatusUnsuccessful = 0xC0000001;
inline constexpr std::uint32_t kStatusInvalidParameter = 0xC000000D;
inline constexpr std::uint32_t kStatusNoSuchDevice = 0xC000000E;
inline constexpr std::uint32_t kStatusNoMemory = 0xC0000017;
inline constexpr std::uint32_t kStatusAccessDenied = 0xC0000022;
inline constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;
// A ring that would take its user (or everyone together) past vaned's ring memory budget.
inline constexpr std::uint32_t kStatusQuotaExceeded = 0xC0000044;
inline constexpr std::uint32_t kStatusDeviceBusy = 0x80000011;
// A send that the adapter refused (the adapter's own NDIS status is not passed on).
inline constexpr std::uint32_t kStatusSendFailed = 0xC0000001;

// ---- NDIS statuses found in the request block ----
inline constexpr std::uint32_t kNdisSuccess = 0x00000000;
inline constexpr std::uint32_t kNdisPending = 0x00000103;
inline constexpr std::uint32_t kNdisFailure = 0xC0000001;
inline constexpr std::uint32_t kNdisResources = 0xC000009A;
inline constexpr std::uint32_t kNdisNotSupported = 0xC00000BB;
inline constexpr std::uint32_t kNdisAdapterNotFound = 0xC0010006;
inline constexpr std::uint32_t kNdisRequestAborted = 0xC001000C;
inline constexpr std::uint32_t kNdisInvalidPacket = 0xC001000F;
inline constexpr std::uint32_t kNdisAdapterNotOpen = 0xC0010012;
inline constexpr std::uint32_t kNdisInvalidLength = 0xC0010014;
inline constexpr std::uint32_t kNdisInvalidData = 0xC0010015;
inline constexpr std::uint32_t kNdisBufferTooShort = 0xC0010016;
inline constexpr std::uint32_t kNdisInvalidOid = 0xC0010017;
inline constexpr std::uint32_t kNdisUnsupportedMedia = 0xC0010019;
// vaned's own: the adapter cannot be opened because vaned lacks the capture capabilities
// (CAP_NET_RAW for its packet sockets, CAP_NET_ADMIN for promiscuous reception and offloads).
inline constexpr std::uint32_t kNdisNoCaptureRights = 0xE0560001;
// vaned's own: why a connection ended (the status of the notice vaned sends before it ends a
// connection, or what a handle concludes once its connection has gone): ended to make room for
// another user's connection; gone without a notice (vaned was stopped or killed).
inline constexpr std::uint32_t kStatusEndedForAnotherUser = 0xE0560002;
inline constexpr std::uint32_t kStatusServiceGone = 0xE0560003;
// The analyzer's own: vaned did not answer a request within the handle's reply limit (stopped
// with a signal, or hung); the handle gives the connection up.
inline constexpr std::uint32_t kStatusServiceNotAnswering = 0xE0560004;
// vaned's own: why it refused a connection of a user it allows (the status of its hello): the
// user already holds as many connections as one user may; every connection it serves is taken
// (by other users within their fair shares, or by its administrators), so this one must wait.
inline constexpr std::uint32_t kStatusTooManyConnections = 0xE0560005;
inline constexpr std::uint32_t kStatusNoFreeConnection = 0xE0560006;
// The client's own: the program listening at the socket is run by a user other than root or the
// client's own user, so it is not taken for vaned and nothing is sent to it (its user:
// LastRefusedServerUid).
inline constexpr std::uint32_t kStatusServedByStranger = 0xE0560007;

// ---- Request types ----
inline constexpr std::uint32_t kRequestQueryInformation = 0;
inline constexpr std::uint32_t kRequestSetInformation = 1;
inline constexpr std::uint32_t kRequestQueryStatistics = 2;

// ---- OIDs ----
inline constexpr std::uint32_t kOidGenSupportedList = 0x00010101;
inline constexpr std::uint32_t kOidGenMediaInUse = 0x00010104;
inline constexpr std::uint32_t kOidGenMaximumFrameSize = 0x00010106;
inline constexpr std::uint32_t kOidGenLinkSpeed = 0x00010107;
inline constexpr std::uint32_t kOidGenVendorDescription = 0x0001010D;
inline constexpr std::uint32_t kOidGenCurrentPacketFilter = 0x0001010E;
inline constexpr std::uint32_t kOidGenDriverVersion = 0x00010110;
inline constexpr std::uint32_t kOidGenMaximumTotalSize = 0x00010111;
inline constexpr std::uint32_t kOidGenMediaConnectStatus = 0x00010114;
inline constexpr std::uint32_t kOidGenXmitOk = 0x00020101;
inline constexpr std::uint32_t kOidGenRcvOk = 0x00020102;
inline constexpr std::uint32_t kOidGenXmitError = 0x00020103;
inline constexpr std::uint32_t kOidGenRcvError = 0x00020104;
inline constexpr std::uint32_t kOidGenRcvNoBuffer = 0x00020105;
inline constexpr std::uint32_t kOidGenRcvCrcError = 0x0002020D;
inline constexpr std::uint32_t kOid8023PermanentAddress = 0x01010101;
inline constexpr std::uint32_t kOid8023CurrentAddress = 0x01010102;
inline constexpr std::uint32_t kOid8023RcvErrorAlignment = 0x01020101;
inline constexpr std::uint32_t kOid8025PermanentAddress = 0x02010101;
inline constexpr std::uint32_t kOid8025CurrentAddress = 0x02010102;
// The driver's own OIDs (answered through kIoctlDriverRequest).
inline constexpr std::uint32_t kOidVaneNotStored = 0xF0020101;    // frames the adapter failed to store
inline constexpr std::uint32_t kOidVaneLostBelow = 0xF0020102;    // frames lost before they reached the driver
inline constexpr std::uint32_t kOidVaneFixedValue = 0xF0020103;   // answers 0x0500091C
inline constexpr std::uint32_t kOidVaneOpenAdapters = 0xF0020104; // list of open adapters
inline constexpr std::uint32_t kOidVaneFlags = 0xF0020105;        // bit 0 opened at load, bit 1 any open

inline constexpr std::uint32_t kVaneFixedValue = 0x0500091C;
inline constexpr char kVaneVendorDescription[] = "VANE Protocol Driver";

// Packet filter bits (kOidGenCurrentPacketFilter).
inline constexpr std::uint32_t kPacketTypeDirected = 0x01;
inline constexpr std::uint32_t kPacketTypeMulticast = 0x02;
inline constexpr std::uint32_t kPacketTypeAllMulticast = 0x04;
inline constexpr std::uint32_t kPacketTypeBroadcast = 0x08;
inline constexpr std::uint32_t kPacketTypePromiscuous = 0x20;

// ---- Media (the NDIS medium codes the driver offers, in this order) ----
enum class Medium : std::uint32_t {
  k802_3 = 0, k802_5 = 1, kFddi = 2, kWan = 3, kLocalTalk = 4, kDix = 5,
  kArcnetRaw = 6, kArcnet878_2 = 7, kAtm = 8, kWirelessWan = 9, kIrda = 10,
};
inline constexpr std::uint32_t kMediumCount = 11;

// ---- Unchecked little-endian words, for tests and tools that look into a block they hold ----
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t LoadLE64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void StoreLE64(std::uint8_t* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

// ---- OidRequest: 556 bytes, exchanged by kIoctlAdapterRequest and kIoctlDriverRequest ----
struct OidRequest {
  std::uint32_t status;           // 0: NDIS status; the caller presets kNdisFailure
  std::uint8_t reserved[16];      // 4
  std::uint32_t requestType;      // 20: 0 query, 1 set, 2 query statistics
  std::uint32_t oid;              // 24
  std::uint32_t callerBuffer;     // 28: not used (set data travels in `data`)
  std::uint32_t bufferLength;     // 32: at most 512 bytes are used
  std::uint32_t bytesWritten;     // 36: bytes read for a set
  std::uint32_t bytesNeeded;      // 40
  std::uint8_t data[512];         // 44: the answer of a query, or the data to set
};
inline constexpr std::size_t kOidRequestSize = 556;
inline constexpr std::size_t kOidRequestHeaderSize = 44;
inline constexpr std::size_t kOidDataSize = 512;
static_assert(sizeof(OidRequest) == kOidRequestSize);
static_assert(offsetof(OidRequest, requestType) == 20);
static_assert(offsetof(OidRequest, oid) == 24);
static_assert(offsetof(OidRequest, callerBuffer) == 28);
static_assert(offsetof(OidRequest, bufferLength) == 32);
static_assert(offsetof(OidRequest, bytesWritten) == 36);
static_assert(offsetof(OidRequest, bytesNeeded) == 40);
static_assert(offsetof(OidRequest, data) == 44);

// Field offsets of the block, for code that works on bytes.
namespace oidreq {
inline constexpr std::size_t kStatus = 0, kType = 20, kOid = 24, kCallerBuffer = 28, kBufferLength = 32,
                             kBytesWritten = 36, kBytesNeeded = 40, kData = 44;
}

// ---- The shared receive ring: a 64-byte header, then the data area ----
struct CaptureRingHeader {
  std::uint32_t dataSize;        // 0x00 analyzer, before mapping
  std::uint32_t flags;           // 0x04 bit 31: the driver has wrapped (set by driver, cleared by analyzer)
  std::uint32_t writeOffset;     // 0x08 driver
  std::uint32_t readOffset;      // 0x0C analyzer
  std::uint64_t framesDropped;   // 0x10 driver: frames lost for lack of room
  std::uint64_t framesStored;    // 0x18 driver: also the sequence number of the next frame
  std::uint64_t bytesStored;     // 0x20 driver: frame lengths, record headers not counted
  std::uint8_t reserved[8];      // 0x28
  std::uint64_t framesRead;      // 0x30 analyzer
  std::uint32_t eventHandle;     // 0x38 not used: the event travels as a descriptor
  std::uint32_t ring0Handle;     // 0x3C not used
};
inline constexpr std::size_t kRingHeaderSize = 64;
static_assert(sizeof(CaptureRingHeader) == kRingHeaderSize);
static_assert(offsetof(CaptureRingHeader, framesDropped) == 0x10);
static_assert(offsetof(CaptureRingHeader, framesStored) == 0x18);
static_assert(offsetof(CaptureRingHeader, bytesStored) == 0x20);
static_assert(offsetof(CaptureRingHeader, framesRead) == 0x30);
static_assert(offsetof(CaptureRingHeader, eventHandle) == 0x38);

namespace ringhdr {
inline constexpr std::size_t kDataSize = 0x00, kFlags = 0x04, kWriteOffset = 0x08, kReadOffset = 0x0C,
                             kFramesDropped = 0x10, kFramesStored = 0x18, kBytesStored = 0x20,
                             kFramesRead = 0x30, kEventHandle = 0x38, kRing0Handle = 0x3C;
}
inline constexpr std::uint32_t kRingWrappedFlag = 0x80000000u;

// CaptureFrameRecord: 28 bytes before each frame in the data area.
#pragma pack(push, 1)
struct CaptureFrameRecord {
  std::uint32_t frameLength;       // 0x00 header + packet bytes; 0xFFFFFFFF here is the end marker
  std::uint64_t sequence;          // 0x04 the frames-stored counter before this frame
  std::uint64_t arrivalTime;       // 0x0C driver time (ns on CLOCK_MONOTONIC; frequency 1e9)
  std::uint32_t transferStatus;    // 0x14 0x103 while the bytes are on their way, then the transfer's status
  std::uint32_t bytesTransferred;  // 0x18
};
#pragma pack(pop)
inline constexpr std::size_t kFrameRecordSize = 28;
static_assert(sizeof(CaptureFrameRecord) == kFrameRecordSize);
namespace framerec {
inline constexpr std::size_t kFrameLength = 0x00, kSequence = 0x04, kArrivalTime = 0x0C, kTransferStatus = 0x14,
                             kBytesTransferred = 0x18, kFrame = 0x1C;
}
inline constexpr std::uint32_t kRingEndMarker = 0xFFFFFFFFu;
// The transfer status of a frame whose bytes are in place but whose transport checksum (TCP,
// UDP) the sending host's adapter fills in later: the frame left this host and was taken
// before the sum was made (the kernel marks it TP_STATUS_CSUMNOTREADY). A success: the reader
// delivers the frame with that mark.
inline constexpr std::uint32_t kTransferChecksumNotReady = 0x40010101u;
// Driver time counts nanoseconds of CLOCK_MONOTONIC.
inline constexpr std::uint64_t kDriverTimeFrequency = 1000000000ull;

// Largest ring data area the driver accepts (the analyzer picks the size up to this).
inline constexpr std::uint32_t kMaxRingDataSize = 1u << 30;
// A data size that takes bursts at gigabit rates (about 0.13 s of full-size frames).
inline constexpr std::uint32_t kDefaultRingDataSize = 16u << 20;

}  // namespace vane
