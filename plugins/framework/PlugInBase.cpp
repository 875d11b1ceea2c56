#include "plugins/framework/PlugInBase.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "plugins/framework/PacketText.h"
#include "plugins/framework/PlugInHelpers.h"
#include "plugins/framework/PlugInPresenter.h"

namespace zxp {

namespace {

HostSymbolResolver g_resolver = nullptr;

// Copies at most `limit` bytes of `text` into `buffer` and ends it with a NUL.
void CopyCut(std::string_view text, char* buffer, std::size_t limit) {
  std::size_t n = std::min(text.size(), limit);
  if (n != 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

HostSymbolResolver SetHostSymbolResolver(HostSymbolResolver resolver) {
  HostSymbolResolver previous = g_resolver;
  g_resolver = resolver;
  return previous;
}

PlugInBase::PlugInBase(const PlugInDescription& description)
    : counters(description.counters, description.resetPush), description_(description) {}

PlugInBase::~PlugInBase() = default;

std::int32_t PlugInBase::OnAttach(void* moduleHandle, std::uint32_t reason) {
  if (reason == 1) module = moduleHandle;
  return 1;
}

std::int32_t PlugInBase::Dispatch(std::uint16_t message, void* block) {
  switch (static_cast<std::int16_t>(message)) {
    case 1: return OnLoad(static_cast<zx::PlugInLoadParams*>(block));
    case 2: return OnUnload();
    case 3: return OnPacket(static_cast<zx::PlugInPacketParams*>(block));
    case 4: return OnPacketText(static_cast<zx::PlugInTextParams*>(block));
    case 5: return OnApply(static_cast<zx::PlugInApplyParams*>(block));
    case 6: return OnSelect(static_cast<zx::PlugInApplyParams*>(block));
    case 7: return OnMessage7(block);
    case 8: return OnReset();
    case 9: return OnCaptureStart();
    case 10: return OnCaptureStop();
    case 11: return OnFileLoaded();
    case 12: return OnAbout();
    case 13: return OnOptions();
    case 14: return OnReadPrefs(static_cast<zx::PlugInPrefsParams*>(block));
    case 15: return OnWritePrefs(static_cast<zx::PlugInPrefsParams*>(block));
    case 16: return OnSummary();
    case 17: return OnMessage17(block);
    default: return zx::kPlugInNotHandled;
  }
}

template <typename Fn>
bool PlugInBase::Bind(const char* name, Fn& field) {
  void* symbol = ResolveHostSymbol(name);
  if (symbol == nullptr) return false;
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&field, &symbol, sizeof field);
  return true;
}

std::int32_t PlugInBase::OnLoad(zx::PlugInLoadParams* params) {
  if (params == nullptr || params->version != zx::kPlugInInterfaceVersion) return zx::kPlugInNotHandled;
  params->version = zx::kPlugInInterfaceVersion;
  // The field order, except that the summary getter is bound before the summary modifier.
  bool bound = Bind("IsDescendentOfCallback", IsDescendentOfCallback) &&
               Bind("LogActionStringCallback", LogActionStringCallback) &&
               Bind("PagingActionStringCallback", PagingActionStringCallback) &&
               Bind("EMailActionStringCallback", EMailActionStringCallback) &&
               Bind("LookupNameCallback", LookupNameCallback) &&
               Bind("LookupEntryCallback", LookupEntryCallback) &&
               Bind("AddNameEntryCallback", AddNameEntryCallback) &&
               Bind("SendPacketCallback", SendPacketCallback) &&
               Bind("GetPacketDecodeTextCallback", GetPacketDecodeTextCallback) &&
               Bind("SummaryGetEntryCallback", SummaryGetEntryCallback) &&
               Bind("SummaryModifyEntryCallback", SummaryModifyEntryCallback);
  if (!bound) return zx::kPlugInNotHandled;
  if (params->name != nullptr) {
    params->name[0] = '\0';
    GetName(params->name);
  }
  params->caps = GetCaps();
  params->supportedActions = GetSupportedActions();
  params->defaultActions = GetDefaultActions();
  return zx::kPlugInHandled;
}

std::int32_t PlugInBase::OnUnload() { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnPacket(zx::PlugInPacketParams*) { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnPacketText(zx::PlugInTextParams*) { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnApply(zx::PlugInApplyParams*) { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnSelect(zx::PlugInApplyParams*) { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnMessage7(void*) { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnReset() {
  counters.Reset(SummaryModifyEntryCallback);
  return zx::kPlugInHandled;
}
std::int32_t PlugInBase::OnCaptureStart() { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnCaptureStop() { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnFileLoaded() { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnAbout() { return StandardAbout(); }
std::int32_t PlugInBase::OnOptions() { return zx::kPlugInNotHandled; }
std::int32_t PlugInBase::OnReadPrefs(zx::PlugInPrefsParams*) { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnWritePrefs(zx::PlugInPrefsParams*) { return zx::kPlugInHandled; }
std::int32_t PlugInBase::OnSummary() {
  counters.Push(SummaryModifyEntryCallback);
  return zx::kPlugInHandled;
}
std::int32_t PlugInBase::OnMessage17(void*) { return zx::kPlugInNotHandled; }

std::optional<std::string_view> PlugInBase::String(int id) const {
  for (const PlugInString& entry : description_.strings) {
    if (entry.id == id) return entry.text;
  }
  return std::nullopt;
}

void PlugInBase::GetName(char* buffer) { LoadNameString(buffer); }
std::uint16_t PlugInBase::GetCaps() { return description_.caps; }
std::uint16_t PlugInBase::GetSupportedActions() { return description_.supportedActions; }
std::uint16_t PlugInBase::GetDefaultActions() { return description_.defaultActions; }

void PlugInBase::LoadNameString(char* buffer) const {
  if (buffer == nullptr) return;
  CopyCut(String(kStringName).value_or(std::string_view{}), buffer, zx::kPlugInTextSize - 1);
}

std::int32_t PlugInBase::StandardAbout() {
  std::string_view caption = String(kStringAboutCaption).value_or(std::string_view{});
  std::string_view text = String(kStringAboutText).value_or(std::string_view{});
  if (PlugInPresenter* presenter = CurrentPlugInPresenter()) {
    presenter->ShowAbout(caption.substr(0, kAboutCaptionMax), text.substr(0, kAboutTextMax));
  }
  return zx::kPlugInHandled;
}

std::string PlugInBase::NameOf(const void* address, std::uint16_t type) {
  return LookupNameText(LookupNameCallback, address, type);
}

int PlugInBase::ProtocolIndex(std::uint16_t protocol, std::span<const std::uint16_t> ids) {
  if (IsDescendentOfCallback == nullptr || ids.empty()) return -1;
  const std::int32_t index = IsDescendentOfCallback(protocol, ids.data(), static_cast<std::uint16_t>(ids.size()));
  return index >= 0 && static_cast<std::size_t>(index) < ids.size() ? static_cast<int>(index) : -1;
}

bool PlugInBase::IsTokenRingFrame(const zx::PacketRecord& record) {
  static constexpr std::uint16_t kTokenRing[] = {kTaxonTokenRingRoot};
  return ProtocolIndex(record.protocol, kTokenRing) == 0;
}

std::size_t PlugInBase::IpHeaderOffset(const zx::PacketRecord& record, IpFraming framing) {
  if (framing == IpFraming::kEthernet) return 14;
  // An Ethernet frame's bytes 1 and 8 are address bytes: only a Token Ring frame has a routing field.
  return 22 + (IsTokenRingFrame(record) ? TokenRingRoutingLength(record) : 0);
}

std::optional<StationAddresses> PlugInBase::FrameStations(const zx::PacketRecord& record) {
  const bool tokenRing = IsTokenRingFrame(record);
  const zw::ByteView frame = record.Data();
  StationAddresses stations;
  if (!frame.TryCopy(tokenRing ? 2 : 0, 6, stations.destination.data()) ||
      !frame.TryCopy(tokenRing ? 8 : 6, 6, stations.source.data())) {
    return std::nullopt;
  }
  if (tokenRing) stations.source[0] &= 0x7Fu;
  return stations;
}

std::int32_t PlugInBase::StandardOptions() {
  RunOptionsDialog();
  return zx::kPlugInHandled;
}

void* PlugInBase::ResolveHostSymbol(const char* name) {
  if (g_resolver != nullptr) return g_resolver(name);
  // The program itself (and what it loaded globally); the handle is kept for the library's life.
  static void* const program = dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return nullptr;
  return dlsym(program, name);
}

std::int32_t PlugInBase::RunOptionsDialog() { return zx::kPlugInHandled; }

}  // namespace zxp
