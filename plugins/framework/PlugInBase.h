#pragma once
// The plug-in framework: what every analysis plug-in is built on. A plug-in is one class derived
// from PlugInBase, of which its library holds exactly one instance (returned by ThePlugIn(), which
// each plug-in defines once). The framework supplies the library's export PlugInMain, which hands
// every message to that instance's Dispatch; one virtual handler per message with the base
// results below; the binding of the program's eleven callbacks at load; the standard name, About
// box and options-dialog forms; and the byte-order helpers of PlugInHelpers.h.
//
// The framework and the plug-ins never link the host's libraries: they see the host only through
// the interface header and the callbacks bound by name.
//
// Single-threaded: the host calls PlugInMain on its user-interface thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "analyzer/pluginhost/PlugInInterface.h"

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

// The resolver the framework binds the callbacks through; null answers "no such symbol".
using HostSymbolResolver = void* (*)(const char* name);

// Installs the resolver every plug-in of this library binds through, and returns the previous one.
// Null (the default) looks the names up in the program with dlsym. Tests install a fake host.
HostSymbolResolver SetHostSymbolResolver(HostSymbolResolver resolver);

class PlugInBase {
 public:
  // `strings` must outlive the plug-in (a static table).
  explicit PlugInBase(std::span<const PlugInString> strings);
  virtual ~PlugInBase();

  PlugInBase(const PlugInBase&) = delete;
  PlugInBase& operator=(const PlugInBase&) = delete;

  // Library notifications: stores the module handle when reason is 1 (attach); returns 1.
  virtual std::int32_t OnAttach(void* moduleHandle, std::uint32_t reason);
  // Routes messages 1-17 (compared as a signed 16-bit value) to their handlers; others give -1.
  virtual std::int32_t Dispatch(std::uint16_t message, void* block);

  // The display name into a kPlugInTextSize-byte buffer (plug-ins usually call LoadNameString).
  virtual void GetName(char* buffer) = 0;
  virtual std::uint16_t GetCaps() = 0;
  virtual std::uint16_t GetSupportedActions() = 0;
  virtual std::uint16_t GetDefaultActions() = 0;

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
  virtual std::int32_t OnReset();                               // 0
  virtual std::int32_t OnCaptureStart();                        // 0
  virtual std::int32_t OnCaptureStop();                         // 0
  virtual std::int32_t OnFileLoaded();                          // 0
  virtual std::int32_t OnAbout();                               // -1
  virtual std::int32_t OnOptions();                             // -1
  virtual std::int32_t OnReadPrefs(zx::PlugInPrefsParams* params);   // 0
  virtual std::int32_t OnWritePrefs(zx::PlugInPrefsParams* params);  // 0
  virtual std::int32_t OnSummary();                             // -1
  virtual std::int32_t OnMessage17(void* block);                // -1

  // The text of string `id`, if the plug-in has it.
  std::optional<std::string_view> String(int id) const;

 protected:
  // Standard forms a plug-in calls from its own handlers.
  // String 1000 into the buffer, cut to 255 bytes and NUL-terminated (empty when missing).
  void LoadNameString(char* buffer) const;
  // Shows strings 1001 (caption) and 1002 (text) through the presenter; 0.
  std::int32_t StandardAbout();
  // Runs the plug-in's options dialog (RunOptionsDialog); 0.
  std::int32_t StandardOptions();

  // The address of a host callback by name; null when the program does not export it.
  virtual void* ResolveHostSymbol(const char* name);
  // The plug-in's options dialog, run modally; plug-ins with an options dialog override it.
  virtual std::int32_t RunOptionsDialog();

  void* module = nullptr;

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

  std::span<const PlugInString> strings_;
};

// The plug-in of this library: defined exactly once by every plug-in, usually as a function-local
// static instance.
PlugInBase& ThePlugIn();

}  // namespace zxp
