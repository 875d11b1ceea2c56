#pragma once
// The plug-in interface: the contract between the analyzer and every analysis plug-in, shared by
// both sides (the plug-in manager and the plug-in framework are built from this one header).
//
// A plug-in is a shared library with one export, PlugInMain, which the host calls with numbered
// messages and parameter blocks. The library announces what it can do (PlugInCaps) and what it
// does with a finding (PlugInActions) at load. The program exports eleven callbacks by name; a
// plug-in binds them at load time with dlsym on the program (the names are listed here, the
// functions themselves are declared only on the host side, so that no plug-in can link to them
// directly and a missing callback fails the load message rather than the library load).
//
// Layout: host and plug-ins are built from this header with the same compiler, so the blocks use
// the natural x86-64 layout in their field order; the static_asserts below pin it down. Entry
// points are plain C functions. A 16-bit argument is declared uint16_t on both sides.
//
// Everything here runs on the analyzer's user-interface thread: messages are sent there and
// callbacks are expected there only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "analyzer/capture/PacketRecord.h"

namespace zx {

static_assert(sizeof(void*) == 8, "the plug-in blocks are laid out for a 64-bit host");

// The interface version the host offers in message 1 and a plug-in writes back.
inline constexpr std::int32_t kPlugInInterfaceVersion = 2;

// PlugInStatus: the result of PlugInMain. 0 is handled, accepted or (messages 5 and 6) a positive
// answer; -1 is not handled or refused; the host reads any other value as non-zero.
inline constexpr std::int32_t kPlugInHandled = 0;
inline constexpr std::int32_t kPlugInNotHandled = -1;

// Result of a callback given a null pointer, a bad type or a bad length.
inline constexpr std::int32_t kCallbackBadParameter = 87;
// Result of PlugInSettingsKey::query when the caller's buffer is too small.
inline constexpr std::int32_t kSettingsMoreData = 234;

// Size of every text buffer the host hands a plug-in (the name at load, the packet-list text,
// the name lookup output): at most 255 characters and the NUL.
inline constexpr std::size_t kPlugInTextSize = 256;

// The messages of PlugInMain. Codes 7 and 17 have no name and are never sent.
enum PlugInMessage : std::uint16_t {
  PlugInMsgLoad = 1,           // PlugInLoadParams; 0 with the version still 2 keeps the plug-in
  PlugInMsgUnload = 2,         // no block; just before the library is freed
  PlugInMsgProcessPacket = 3,  // PlugInPacketParams; enabled plug-ins with caps kPackets
  PlugInMsgGetPacketText = 4,  // PlugInTextParams; enabled, caps kPacketText, action kDisplay
  PlugInMsgApply = 5,          // PlugInApplyParams, in phases
  PlugInMsgSelect = 6,         // PlugInApplyParams, in phases
  PlugInMsgReset = 8,          // no block; enabled plug-ins
  PlugInMsgStartCapture = 9,   // no block; enabled plug-ins, after "Start Capture" was logged
  PlugInMsgStopCapture = 10,   // no block; enabled plug-ins, after "Stop Capture" was logged
  PlugInMsgFileLoaded = 11,    // no block; enabled plug-ins
  PlugInMsgAbout = 12,         // no block
  PlugInMsgOptions = 13,       // no block
  PlugInMsgReadPrefs = 14,     // PlugInPrefsParams; after all plug-ins are loaded
  PlugInMsgWritePrefs = 15,    // PlugInPrefsParams; at shut-down
  PlugInMsgSummary = 16,       // no block; enabled plug-ins with caps kSummary
};

// PlugInCaps: what a plug-in can do.
namespace PlugInCaps {
inline constexpr std::uint16_t kPackets = 1;     // wants every packet (message 3)
inline constexpr std::uint16_t kPacketText = 2;  // supplies packet-list text (message 4)
inline constexpr std::uint16_t kSelect = 4;      // can select packets (message 6)
inline constexpr std::uint16_t kSummary = 8;     // keeps summary counters (message 16)
inline constexpr std::uint16_t kOptions = 16;    // has an options dialog (message 13)
}  // namespace PlugInCaps

// PlugInActions: what a plug-in does with a finding. kDisplay is acted on by the host; the
// others by the plug-in itself, from the action word of messages 3 and 5.
namespace PlugInActions {
inline constexpr std::uint16_t kDisplay = 1;  // "Display details in packet list"
inline constexpr std::uint16_t kLog = 2;      // "Log message to file"
inline constexpr std::uint16_t kPage = 4;     // "Send page"
inline constexpr std::uint16_t kEmail = 8;    // "Send email"
}  // namespace PlugInActions

// PlugInPhase of messages 5 and 6: begin (no packet; non-zero cancels), one packet, end (no
// packet; sent only when begin returned 0).
enum PlugInPhase : std::int32_t {
  PlugInPhaseBegin = 1,
  PlugInPhaseEnd = 2,
  PlugInPhasePacket = 3,
};

// Message 1. Zeroed by the host, which then fills version and name.
struct PlugInLoadParams {
  std::int32_t version;            // in: 2; out: the plug-in accepts only 2 and writes 2 back
  std::uint32_t reserved;          // plug-ins do not read it
  char* name;                      // kPlugInTextSize bytes; out: the display name, NUL-terminated
  std::uint16_t caps;              // out: PlugInCaps
  std::uint16_t supportedActions;  // out: PlugInActions the plug-in can do
  std::uint16_t defaultActions;    // out: PlugInActions chosen until the user changes them
  std::uint16_t zero;
};

// Message 3, built fresh for every call.
struct PlugInPacketParams {
  const PacketRecord* record;  // the packet in the capture buffer; valid only during the call
  std::int32_t number;         // index of the packet in the capture buffer
  std::uint16_t actions;       // the plug-in's current PlugInActions
};

// Message 4.
struct PlugInTextParams {
  const PacketRecord* record;  // valid only during the call
  std::int32_t number;
  char* text;  // kPlugInTextSize bytes, empty on entry; out: a NUL-terminated text or nothing
};

// Messages 5 and 6. Zeroed by the host once before phase 1.
struct PlugInApplyParams {
  const PacketRecord* record;  // null in phases 1 and 2
  std::int32_t number;         // 0 in phases 1 and 2
  std::int32_t phase;          // PlugInPhase
  std::uint32_t zero1;
  std::uint16_t actions;  // message 5: the current PlugInActions in phase 3 (kept for phase 2,
                          // 0 in phase 1); message 6: always 0
  std::uint16_t zero2;
};

// Kinds of the values a plug-in keeps under its settings key.
enum PlugInValueKind : std::uint32_t {
  PlugInValueString = 1,  // NUL-terminated text
  PlugInValueBinary = 3,  // bytes
  PlugInValueDword = 4,   // 4 bytes, little-endian
};

// The plug-in's own settings key (beside the host's values PluginEnabled and ActionFlags), valid
// only during messages 14 and 15. Names are value names under that key.
struct PlugInSettingsKey {
  void* context;
  // Reads value `name`. 0 when present: *kind (when kind is non-null) and *size are set to the
  // value's kind and full size, and the bytes are copied when data is non-null and *size was
  // large enough; kSettingsMoreData with *size set to the size needed when data is non-null and
  // *size was too small; -1 when the value is missing; kCallbackBadParameter for a null name or
  // size.
  std::int32_t (*query)(void* context, const char* name, std::uint32_t* kind, void* data, std::uint32_t* size);
  // Writes value `name`. 0 when stored, -1 when it could not be stored, kCallbackBadParameter for
  // a null name, a bad kind or null data with a non-zero size.
  std::int32_t (*set)(void* context, const char* name, std::uint32_t kind, const void* data, std::uint32_t size);
};

// Messages 14 and 15. Zeroed by the host.
struct PlugInPrefsParams {
  PlugInSettingsKey* key;  // this plug-in's key, created when missing
  std::uint8_t zero[16];
};

static_assert(sizeof(PlugInLoadParams) == 24);
static_assert(offsetof(PlugInLoadParams, version) == 0);
static_assert(offsetof(PlugInLoadParams, reserved) == 4);
static_assert(offsetof(PlugInLoadParams, name) == 8);
static_assert(offsetof(PlugInLoadParams, caps) == 16);
static_assert(offsetof(PlugInLoadParams, supportedActions) == 18);
static_assert(offsetof(PlugInLoadParams, defaultActions) == 20);
static_assert(offsetof(PlugInLoadParams, zero) == 22);

static_assert(sizeof(PlugInPacketParams) == 16);
static_assert(offsetof(PlugInPacketParams, record) == 0);
static_assert(offsetof(PlugInPacketParams, number) == 8);
static_assert(offsetof(PlugInPacketParams, actions) == 12);

static_assert(sizeof(PlugInTextParams) == 24);
static_assert(offsetof(PlugInTextParams, record) == 0);
static_assert(offsetof(PlugInTextParams, number) == 8);
static_assert(offsetof(PlugInTextParams, text) == 16);

static_assert(sizeof(PlugInApplyParams) == 24);
static_assert(offsetof(PlugInApplyParams, record) == 0);
static_assert(offsetof(PlugInApplyParams, number) == 8);
static_assert(offsetof(PlugInApplyParams, phase) == 12);
static_assert(offsetof(PlugInApplyParams, zero1) == 16);
static_assert(offsetof(PlugInApplyParams, actions) == 20);
static_assert(offsetof(PlugInApplyParams, zero2) == 22);

static_assert(sizeof(PlugInSettingsKey) == 24);
static_assert(offsetof(PlugInSettingsKey, context) == 0);
static_assert(offsetof(PlugInSettingsKey, query) == 8);
static_assert(offsetof(PlugInSettingsKey, set) == 16);

static_assert(sizeof(PlugInPrefsParams) == 24);
static_assert(offsetof(PlugInPrefsParams, key) == 0);
static_assert(offsetof(PlugInPrefsParams, zero) == 8);

// Address types of the name callbacks: physical address (6 bytes), AppleTalk (3 bytes: big-endian
// network, node), IP (4 bytes in network order), DECnet (little-endian word: area in the top 6
// bits, node in the low 10).
namespace PlugInAddressType {
inline constexpr std::uint16_t kPhysical = 1;
inline constexpr std::uint16_t kAppleTalk = 2;
inline constexpr std::uint16_t kIp = 3;
inline constexpr std::uint16_t kDecnet = 4;
}  // namespace PlugInAddressType

// Value types of summary entries as the summary callbacks take them: a 64-bit count (8 bytes) or
// a pair of 64-bit counts (bytes, then packets; 16 bytes).
namespace PlugInSummaryType {
inline constexpr std::uint8_t kCount64 = 5;
inline constexpr std::uint8_t kPair = 6;
}  // namespace PlugInSummaryType

// The largest value SummaryGetEntryCallback copies; its value buffer must have this many bytes.
inline constexpr std::size_t kPlugInSummaryValueSize = 16;

extern "C" {

// The one export of a plug-in.
using PlugInMainFn = std::int32_t (*)(std::uint16_t message, void* block);

// The eleven host callbacks, as a plug-in holds them after binding. Results: 0 success,
// kCallbackBadParameter for a null pointer or a bad type or length, -1 for not found, not
// available or refused; IsDescendentOfCallback alone answers an index.

// The 0-based index (a signed 16-bit value widened) of the first list entry equal to the protocol
// id or one of its ancestors (the id first, then its ancestors nearest first); -1 when none or id 0.
using IsDescendentOfCallbackFn = std::int32_t (*)(std::uint16_t id, const std::uint16_t* list, std::uint16_t count);
// One line of the notification log, time-stamped when flags bit 0 is set; -1 when the log is not open.
using LogActionStringCallbackFn = std::int32_t (*)(std::uint32_t flags, const char* text);
// Pages the text; 0 also when paging is off or unreachable; -1 (and a log line) when it failed.
using PagingActionStringCallbackFn = std::int32_t (*)(const char* text);
// Queues one e-mail when e-mail notification is on; 0 either way.
using EMailActionStringCallbackFn = std::int32_t (*)(const char* subject, const char* body);
// The name of the address, or its display text, into out (kPlugInTextSize bytes; emptied first).
using LookupNameCallbackFn = std::int32_t (*)(const void* address, std::uint16_t type, char* out);
// The address (at most 6 bytes) of the named name-table entry into out.
using LookupEntryCallbackFn = std::int32_t (*)(const char* name, std::uint16_t type, void* out);
// Adds or updates a name-table entry; -1 when the table did nothing.
using AddNameEntryCallbackFn = std::int32_t (*)(const char* name, const void* address, std::uint16_t type,
                                                std::int32_t flags);
// Sends the frame once on the capture adapter; -1 without a send path.
using SendPacketCallbackFn = std::int32_t (*)(const void* frame, std::uint16_t length);
// The packet's plain decode text cut to *size - 1 bytes plus the NUL; *size is not changed.
using GetPacketDecodeTextCallbackFn = std::int32_t (*)(std::int32_t number, char* buffer, std::int32_t* size);
// Sets (a null value only marks) or adds the named entry of the current summary; -1 when the
// summary statistics are not running.
using SummaryModifyEntryCallbackFn = std::int32_t (*)(const char* name, std::uint8_t type, const void* value);
// Copies the named entry's value (its size follows the type; the buffer holds
// kPlugInSummaryValueSize bytes), and its type and entry flags where those pointers are non-null.
using SummaryGetEntryCallbackFn = std::int32_t (*)(const char* name, char* typeOut, void* valueOut,
                                                   char* flagsOut);

}  // extern "C"

// The name of a plug-in's export.
inline constexpr const char* kPlugInMainName = "PlugInMain";

// The names the program exports its callbacks under, in the order a plug-in holds them.
inline constexpr std::array<const char*, 11> kHostCallbackNames = {
    "IsDescendentOfCallback",
    "LogActionStringCallback",
    "PagingActionStringCallback",
    "EMailActionStringCallback",
    "LookupNameCallback",
    "LookupEntryCallback",
    "AddNameEntryCallback",
    "SendPacketCallback",
    "GetPacketDecodeTextCallback",
    "SummaryModifyEntryCallback",
    "SummaryGetEntryCallback",
};

}  // namespace zx
