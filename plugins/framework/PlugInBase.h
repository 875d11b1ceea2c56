#pragma once
// The plug-in framework: what every analysis plug-in is built on. A plug-in is one class derived
// from PlugInBase, of which its library holds exactly one instance (returned by ThePlugIn(), which
// each plug-in defines once). The framework supplies the library's export PlugInMain, which hands
// every message to that instance's Dispatch; one virtual handler per message with the base
// results below; the binding of the program's eleven callbacks at load; what the plug-in announces
// at load (name, caps, actions) and its About box, both from its description; its named summary
// counters (messages 8 and 16); and the standard options-dialog form.
//
// The framework and the plug-ins never link the host's libraries: they see the host only through
// the interface header and the callbacks bound by name.
//
// Single-threaded: the host calls PlugInMain on its user-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analyzer/pluginhost/PlugInInterface.h"
#include "plugins/framework/SummaryCounters.h"

namespace zxp {

// One entry of a plug-in's string table: 1000 its display name, 1001 the About caption, 1002
// the About text; further ids are the plug-in's own.
struct PlugInString {
  int id;
  std::string_view text;
};

inline constexpr int kStringName = 1000;
inline constexpr int kStringAboutCaption = 1001;
inline constexpr int kStringAboutText = 1002;

// The longest About caption and text the standard About box shows.
inline constexpr std::size_t kAboutCaptionMax = 255;
inline constexpr std::size_t kAboutTextMax = 1023;

// What a plug-in announces at load and counts. The spans must outlive the plug-in (static tables).
struct PlugInDescription {
  std::span<const PlugInString> strings;
  std::uint16_t caps = 0;
  std::uint16_t supportedActions = 0;
  std::uint16_t defaultActions = 0;
  std::span<const SummaryCounters::Entry> counters{};  // summary entries, in summary order
  SummaryCounters::ResetPush resetPush = SummaryCounters::ResetPush::kHeld;
};

// The root of the protocol tree's Token Ring branch: frames below it are Token Ring frames.
inline constexpr std::uint16_t kTaxonTokenRingRoot = 4;

// Where the IP header of a frame lies: behind an Ethernet type 2 header, or behind an 802.2
// SNAP header (then after the source-routing field of a Token Ring frame).
enum class IpFraming { kEthernet, kSnap };

// A frame's two station addresses as its medium places them.
struct StationAddresses {
  std::array<std::uint8_t, 6> destination{};
  std::array<std::uint8_t, 6> source{};
};

// The resolver the framework binds the callbacks through; null answers "no such symbol".
using HostSymbolResolver = void* (*)(const char* name);

// Installs the resolver every plug-in of this library binds through, and returns the previous one.
// Null (the default) looks the names up in the program with dlsym. Tests install a fake host.
HostSymbolResolver SetHostSymbolResolver(HostSymbolResolver resolver);

class PlugInBase {
 public:
  explicit PlugInBase(const PlugInDescription& description);
  virtual ~PlugInBase();

  PlugInBase(const PlugInBase&) = delete;
  PlugInBase& operator=(const PlugInBase&) = delete;

  // Library notifications: stores the module handle when reason is 1 (attach); returns 1.
  virtual std::int32_t OnAttach(void* moduleHandle, std::uint32_t reason);
  // Routes messages 1-17 (compared as a signed 16-bit value) to their handlers; others give -1.
  virtual std::int32_t Dispatch(std::uint16_t message, void* block);

  // What message 1 announces: the display name into a kPlugInTextSize-byte buffer (the standard
  // name, LoadNameString), caps and actions; by default the description's.
  virtual void GetName(char* buffer);
  virtual std::uint16_t GetCaps();
  virtual std::uint16_t GetSupportedActions();
  virtual std::uint16_t GetDefaultActions();

  // Message 1: accepts only version 2 (writes 2 back), binds the eleven callbacks (-1 as soon as
  // one is missing, keeping those bound so far) and fills name, caps and actions. A plug-in that
  // overrides it calls this first and returns its non-zero result unchanged.
  virtual std::int32_t OnLoad(zx::PlugInLoadParams* params);
  virtual std::int32_t OnUnload();                              // 0
  virtual std::int32_t OnPacket(zx::PlugInPacketParams* params);    // -1
  virtual std::int32_t OnPacketText(zx::PlugInTextParams* params);  // -1
  virtual std::int32_t OnApply(zx::PlugInApplyParams* params);      // -1
  virtual std::int32_t OnSelect(zx::PlugInApplyParams* params);     // -1
  virtual std::int32_t OnMessage7(void* block);                 // -1
  virtual std::int32_t OnReset();                               // counters reset; 0
  virtual std::int32_t OnCaptureStart();                        // 0
  virtual std::int32_t OnCaptureStop();                         // 0
  virtual std::int32_t OnFileLoaded();                          // 0
  virtual std::int32_t OnAbout();                               // the standard About; 0
  virtual std::int32_t OnOptions();                             // -1
  virtual std::int32_t OnReadPrefs(zx::PlugInPrefsParams* params);   // 0
  virtual std::int32_t OnWritePrefs(zx::PlugInPrefsParams* params);  // 0
  virtual std::int32_t OnSummary();                                  // counters pushed; 0
  virtual std::int32_t OnMessage17(void* block);                // -1

  // The text of string `id`, if the plug-in has it.
  std::optional<std::string_view> String(int id) const;

  // The summary counters, and the count of one (0 for an index the plug-in does not have).
  const SummaryCounters& Counters() const { return counters; }
  std::uint64_t Count(std::size_t index) const { return index < counters.Size() ? counters.Count(index) : 0; }

 protected:
  // Standard forms a plug-in calls from its own handlers.
  // String 1000 into the buffer, cut to 255 bytes and NUL-terminated (empty when missing).
  void LoadNameString(char* buffer) const;
  // Shows strings 1001 (caption) and 1002 (text) through the presenter; 0.
  std::int32_t StandardAbout();
  // Runs the plug-in's options dialog (RunOptionsDialog); 0.
  std::int32_t StandardOptions();

  // The host's name (or display text) of an address of the given type; empty without a host.
  std::string NameOf(const void* address, std::uint16_t type);

  // The index of the first of `ids` that is the packet's protocol or one of its ancestors; -1
  // when none is (or there is no host).
  int ProtocolIndex(std::uint16_t protocol, std::span<const std::uint16_t> ids);
  // Whether the host's tree puts the packet below the Token Ring root.
  bool IsTokenRingFrame(const zx::PacketRecord& record);
  // The frame offset of the IP header: 14 behind Ethernet type 2; 22 behind SNAP, plus the
  // source-routing length when the frame is a Token Ring frame.
  std::size_t IpHeaderOffset(const zx::PacketRecord& record, IpFraming framing);
  // The destination and source addresses: at 0 and 6 in an Ethernet frame; at 2 and 8 in a
  // Token Ring frame, whose source loses the routing-information bit (the top bit of its first
  // byte). Nothing when the held bytes end before them.
  std::optional<StationAddresses> FrameStations(const zx::PacketRecord& record);

  // The address of a host callback by name; null when the program does not export it.
  virtual void* ResolveHostSymbol(const char* name);
  // The plug-in's options dialog, run modally; plug-ins with an options dialog override it.
  virtual std::int32_t RunOptionsDialog();

  void* module = nullptr;
  // The description's summary entries: message 16 pushes them, message 8 sets them to 0.
  SummaryCounters counters;

  // The host's callbacks, null until message 1 binds them.
  zx::IsDescendentOfCallbackFn IsDescendentOfCallback = nullptr;
  zx::LogActionStringCallbackFn LogActionStringCallback = nullptr;
  zx::PagingActionStringCallbackFn PagingActionStringCallback = nullptr;
  zx::EMailActionStringCallbackFn EMailActionStringCallback = nullptr;
  zx::LookupNameCallbackFn LookupNameCallback = nullptr;
  zx::LookupEntryCallbackFn LookupEntryCallback = nullptr;
  zx::AddNameEntryCallbackFn AddNameEntryCallback = nullptr;
  zx::SendPacketCallbackFn SendPacketCallback = nullptr;
  zx::GetPacketDecodeTextCallbackFn GetPacketDecodeTextCallback = nullptr;
  zx::SummaryModifyEntryCallbackFn SummaryModifyEntryCallback = nullptr;
  zx::SummaryGetEntryCallbackFn SummaryGetEntryCallback = nullptr;

 private:
  template <typename Fn>
  bool Bind(const char* name, Fn& field);

  PlugInDescription description_;
};

// The plug-in of this library: defined exactly once by every plug-in, usually as a function-local
// static instance.
PlugInBase& ThePlugIn();

}  // namespace zxp
