#include "analyzer/pluginhost/HostCallbacks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/MailQueue.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PlugInInterface.h"
#include "analyzer/capture/PluginHostDocument.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/stats/SummarySnapshot.h"
#include "platform/Utf8.h"

static_assert(zx::kPlugInSummaryValueSize >= zx::SummaryValueSize(zx::kSummaryPair));

namespace {

using zx::kCallbackBadParameter;

constexpr std::int32_t kNotAvailable = -1;

// The address value of a name-callback address, with every component specified.
std::unique_ptr<zx::AddrSpec> AddressValue(zx::MediaSpecKind kind, std::span<const std::uint8_t> raw) {
  switch (kind) {
    case zx::kMediaEtherAddr: return std::make_unique<zx::EtherAddr>(raw, zx::kAllComponents);
    case zx::kMediaTokenAddr: return std::make_unique<zx::TokenAddr>(raw, zx::kAllComponents);
    case zx::kMediaATAddr: return std::make_unique<zx::ATAddr>(raw, zx::kAllComponents);
    case zx::kMediaIPAddr: return std::make_unique<zx::IPAddr>(raw, zx::kAllComponents);
    case zx::kMediaDECAddr: return std::make_unique<zx::DECAddr>(raw, zx::kAllComponents);
    default: return nullptr;
  }
}

// Copies at most `limit` bytes of `text` into `out` without cutting a UTF-8 character, then a NUL.
void CopyText(std::string_view text, char* out, std::size_t limit) {
  std::size_t used = 0;
  while (used < text.size()) {
    std::size_t length = zw::Utf8SequenceLength(text, used);
    if (length == 0) length = 1;
    if (used + length > limit) break;
    used += length;
  }
  std::memcpy(out, text.data(), used);
  out[used] = '\0';
}

}  // namespace

extern "C" {

std::int32_t IsDescendentOfCallback(std::uint16_t id, const std::uint16_t* list, std::uint16_t count) {
  if (list == nullptr || count == 0) return kCallbackBadParameter;
  if (id == 0) return -1;
  const int index = zx::FindTaxonAncestorIndex(id, list, count);
  // A 0 entry stands for no protocol and matches nothing.
  if (index < 0 || list[index] == 0) return -1;
  return static_cast<std::int16_t>(index);
}

std::int32_t LogActionStringCallback(std::uint32_t flags, const char* text) {
  if (text == nullptr) return kCallbackBadParameter;
  return zx::WriteLog(flags, text);
}

std::int32_t PagingActionStringCallback(const char* text) {
  if (text == nullptr) return kCallbackBadParameter;
  zx::ActionPage& action = zx::GlobalPagingAction();
  if (!action.enabled || !action.IsPagingAvailable()) return 0;
  if (action.SendPage(text)) return 0;
  zx::WriteLogStamped(std::string("Failed to page message: ") + text);
  return -1;
}

std::int32_t EMailActionStringCallback(const char* subject, const char* body) {
  if (subject == nullptr || body == nullptr) return kCallbackBadParameter;
  const bool enabled = zx::GetPrefInt(zx::kNotificationsSection, "EmailEnabled", 0) != 0;
  if (enabled) {
    auto message = std::make_unique<zx::CMailMessage>();
    message->recipients = zx::GetPrefString(zx::kNotificationsSection, "EmailRecipients", "");
    message->sender = zx::GetPrefString(zx::kNotificationsSection, "EmailSender", "");
    message->subject = subject;
    message->body = body;
    zx::QueueMailMessage(std::move(message));
  }
  return 0;
}

std::int32_t LookupNameCallback(const void* address, std::uint16_t type, char* out) {
  if (out != nullptr) out[0] = '\0';
  const auto kind = zx::PluginAddressKind(type);
  if (address == nullptr || out == nullptr || !kind) return kCallbackBadParameter;
  const std::span raw(static_cast<const std::uint8_t*>(address), zx::PluginAddressSize(type));
  const std::unique_ptr<zx::AddrSpec> value = AddressValue(*kind, raw);
  std::optional<std::string> name;
  if (zx::PluginNameTable* table = zx::CurrentPluginNameTable()) name = table->LookupName(*value);
  const std::string text = name ? *name : zx::FormatMediaSpec(*value);
  CopyText(text, out, zx::kPlugInTextSize - 1);
  return 0;
}

std::int32_t LookupEntryCallback(const char* name, std::uint16_t type, void* out) {
  const auto kind = zx::PluginAddressKind(type);
  if (name == nullptr || out == nullptr || !kind) return kCallbackBadParameter;
  zx::PluginNameTable* table = zx::CurrentPluginNameTable();
  if (table == nullptr) return kNotAvailable;
  const std::optional<std::vector<std::uint8_t>> found = table->FindAddress(name, *kind);
  if (!found || found->empty()) return kNotAvailable;
  std::memcpy(out, found->data(), std::min<std::size_t>(found->size(), 6));
  return 0;
}

std::int32_t AddNameEntryCallback(const char* name, const void* address, std::uint16_t type, std::int32_t flags) {
  const auto kind = zx::PluginAddressKind(type);
  if (name == nullptr || address == nullptr || !kind) return kCallbackBadParameter;
  zx::PluginNameTable* table = zx::CurrentPluginNameTable();
  if (table == nullptr) return kNotAvailable;
  const std::span raw(static_cast<const std::uint8_t*>(address), zx::PluginAddressSize(type));
  return table->AddNameEntry(name, raw, *kind, flags) == INT_MAX ? kNotAvailable : 0;
}

std::int32_t SendPacketCallback(const void* frame, std::uint16_t length) {
  if (frame == nullptr || length == 0) return kCallbackBadParameter;
  zx::PluginHostDocument* document = zx::CurrentPluginDocument();
  if (document == nullptr || !document->HasSendManager()) return kNotAvailable;
  const std::span bytes(static_cast<const std::uint8_t*>(frame), length);
  return document->SendFrameOnce(bytes) ? 0 : kNotAvailable;
}

std::int32_t GetPacketDecodeTextCallback(std::int32_t number, char* buffer, std::int32_t* size) {
  if (buffer == nullptr || size == nullptr || *size < 1) return kCallbackBadParameter;
  zx::PluginHostDocument* document = zx::CurrentPluginDocument();
  if (document == nullptr || document->GetPacketRecord(number) == nullptr) return kNotAvailable;
  const std::string text = document->PlainDecodeText(number);
  if (text.empty()) return kNotAvailable;
  const std::size_t used = std::min(text.size(), static_cast<std::size_t>(*size) - 1);
  std::memcpy(buffer, text.data(), used);
  buffer[used] = '\0';
  return 0;
}

std::int32_t SummaryModifyEntryCallback(const char* name, std::uint8_t type, const void* value) {
  if (name == nullptr) return kCallbackBadParameter;
  zx::TSummarySnapshot* snapshot = zx::CurrentPluginSummarySnapshot();
  if (snapshot == nullptr) return kNotAvailable;
  // A new name is added (its position is not the plug-in's business): success either way.
  snapshot->ModifyEntry(name, type, value, zx::kSummaryPluginOrigin);
  return 0;
}

std::int32_t SummaryGetEntryCallback(const char* name, char* typeOut, void* valueOut, char* flagsOut) {
  zx::TSummarySnapshot* snapshot = zx::CurrentPluginSummarySnapshot();
  if (snapshot == nullptr || name == nullptr || valueOut == nullptr) return kNotAvailable;
  const zx::TSummaryEntry* entry = snapshot->FindEntry(name);
  if (entry == nullptr) return kNotAvailable;
  std::memcpy(valueOut, entry->GetValue(), zx::SummaryValueSize(entry->valueType));
  if (typeOut != nullptr) *typeOut = static_cast<char>(entry->valueType);
  if (flagsOut != nullptr) *flagsOut = static_cast<char>(entry->origin);
  return 0;
}

}  // extern "C"
