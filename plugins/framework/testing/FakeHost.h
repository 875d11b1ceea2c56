#pragma once
// A fake plug-in host for tests of plug-ins built on the framework: the eleven callbacks, which
// record what a plug-in asks of the host (log lines, pages, mails, summary writes, frames sent)
// and answer from small tables the test fills. While a FakeHost exists it is the host the
// framework binds to (it installs itself as the host symbol resolver); only one may exist at a
// time.
//
// Name lookups answer with the address's display text (lower-case hex with ":" for physical
// addresses, dotted decimal for IP, "net.node" for AppleTalk and "area.node" for DECnet) unless
// `names` holds a name for that text. IsDescendentOfCallback follows the id -> parent table
// `parents`.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/pluginhost/PlugInInterface.h"
#include "plugins/framework/PlugInBase.h"

namespace zxp::testing {

class FakeHost {
 public:
  struct LogLine {
    std::uint32_t flags;
    std::string text;
    bool operator==(const LogLine&) const = default;
  };
  struct Mail {
    std::string subject;
    std::string body;
    bool operator==(const Mail&) const = default;
  };
  struct SummaryWrite {
    std::string name;
    std::uint8_t type;
    std::optional<std::vector<std::uint8_t>> value;  // nothing for a null value (mark only)
  };
  struct SummaryEntry {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> value;
    std::uint8_t flags = 0;
  };

  FakeHost() {
    assert(current_ == nullptr && "only one FakeHost at a time");
    current_ = this;
    previousResolver_ = SetHostSymbolResolver(&FakeHost::Resolve);
  }
  ~FakeHost() {
    SetHostSymbolResolver(previousResolver_);
    current_ = nullptr;
  }
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  static FakeHost& Current() {
    assert(current_ != nullptr);
    return *current_;
  }

  // The resolver the framework binds through: records the name asked for and answers the fake
  // callback, or null when the name is unknown or listed in `missing`.
  static void* Resolve(const char* name) {
    FakeHost& host = Current();
    host.asked.emplace_back(name);
    if (host.missing.count(name) != 0) return nullptr;
    return Symbol(name);
  }

  // The fake callback of that name (null when there is none), to be cast to its type.
  static void* Symbol(std::string_view name) {
    if (name == "IsDescendentOfCallback") return AsSymbol(&IsDescendentOf);
    if (name == "LogActionStringCallback") return AsSymbol(&LogActionString);
    if (name == "PagingActionStringCallback") return AsSymbol(&PagingActionString);
    if (name == "EMailActionStringCallback") return AsSymbol(&EMailActionString);
    if (name == "LookupNameCallback") return AsSymbol(&LookupName);
    if (name == "LookupEntryCallback") return AsSymbol(&LookupEntry);
    if (name == "AddNameEntryCallback") return AsSymbol(&AddNameEntry);
    if (name == "SendPacketCallback") return AsSymbol(&SendPacket);
    if (name == "GetPacketDecodeTextCallback") return AsSymbol(&GetPacketDecodeText);
    if (name == "SummaryModifyEntryCallback") return AsSymbol(&SummaryModifyEntry);
    if (name == "SummaryGetEntryCallback") return AsSymbol(&SummaryGetEntry);
    return nullptr;
  }

  // The display text a name lookup gives for an address of that type ("" for a bad type).
  static std::string AddressText(const void* address, std::uint16_t type) {
    const auto* b = static_cast<const std::uint8_t*>(address);
    char text[32] = {};
    switch (type) {
      case zx::PlugInAddressType::kPhysical:
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        break;
      case zx::PlugInAddressType::kAppleTalk:
        std::snprintf(text, sizeof text, "%u.%u", unsigned(b[0] << 8 | b[1]), unsigned(b[2]));
        break;
      case zx::PlugInAddressType::kIp:
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        break;
      case zx::PlugInAddressType::kDecnet: {
        unsigned word = unsigned(b[0] | b[1] << 8);
        std::snprintf(text, sizeof text, "%u.%u", word >> 10, word & 0x3FFu);
        break;
      }
      default:
        break;
    }
    return text;
  }

  // ---- what the test sets ----
  std::set<std::string> missing;                  // callback names the host lacks
  std::map<std::uint16_t, std::uint16_t> parents;  // protocol id -> parent id (0 = root)
  std::map<std::string, std::string> names;       // display text -> name
  std::map<std::string, std::vector<std::uint8_t>> entries;  // name -> address (LookupEntry, AddNameEntry)
  std::map<std::int32_t, std::string> decodeTexts;  // packet number -> plain decode text
  std::int32_t logResult = 0;                      // what LogActionStringCallback answers
  std::int32_t pageResult = 0;                     // what PagingActionStringCallback answers
  bool canSend = true;                             // false: SendPacketCallback answers -1
  bool summaryRunning = true;                      // false: the summary callbacks answer -1
  std::map<std::string, SummaryEntry> summary;     // the current summary's entries

  // ---- what the plug-in did ----
  std::vector<std::string> asked;  // callback names resolved, in order
  std::vector<LogLine> logLines;
  std::vector<std::string> pages;
  std::vector<Mail> mails;
  std::vector<SummaryWrite> summaryWrites;
  std::vector<std::vector<std::uint8_t>> sentFrames;
  int descendentCalls = 0;

 private:
  template <typename Fn>
  static void* AsSymbol(Fn fn) {
    void* symbol = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&symbol, &fn, sizeof symbol);
    return symbol;
  }

  static int AddressSize(std::uint16_t type) {
    switch (type) {
      case zx::PlugInAddressType::kPhysical: return 6;
      case zx::PlugInAddressType::kAppleTalk: return 3;
      case zx::PlugInAddressType::kIp: return 4;
      case zx::PlugInAddressType::kDecnet: return 2;
      default: return 0;
    }
  }

  static std::int32_t IsDescendentOf(std::uint16_t id, const std::uint16_t* list, std::uint16_t count) {
    FakeHost& host = Current();
    ++host.descendentCalls;
    if (list == nullptr || count == 0) return zx::kCallbackBadParameter;
    // The id itself first, then its ancestors nearest first; 0 ends the chain and never matches.
    for (std::uint16_t at = id; at != 0;) {
      for (std::uint16_t i = 0; i < count; ++i) {
        if (list[i] == at) return static_cast<std::int16_t>(i);
      }
      auto parent = host.parents.find(at);
      at = parent == host.parents.end() ? 0 : parent->second;
    }
    return -1;
  }

  static std::int32_t LogActionString(std::uint32_t flags, const char* text) {
    if (text == nullptr) return zx::kCallbackBadParameter;
    Current().logLines.push_back({flags, text});
    return Current().logResult;
  }

  static std::int32_t PagingActionString(const char* text) {
    if (text == nullptr) return zx::kCallbackBadParameter;
    Current().pages.emplace_back(text);
    return Current().pageResult;
  }

  static std::int32_t EMailActionString(const char* subject, const char* body) {
    if (subject == nullptr || body == nullptr) return zx::kCallbackBadParameter;
    Current().mails.push_back({subject, body});
    return 0;
  }

  static std::int32_t LookupName(const void* address, std::uint16_t type, char* out) {
    if (out != nullptr) out[0] = '\0';
    if (address == nullptr || out == nullptr || AddressSize(type) == 0) return zx::kCallbackBadParameter;
    std::string text = AddressText(address, type);
    auto name = Current().names.find(text);
    if (name != Current().names.end()) text = name->second;
    text.resize(std::min(text.size(), zx::kPlugInTextSize - 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
  }

  static std::int32_t LookupEntry(const char* name, std::uint16_t type, void* out) {
    if (name == nullptr || out == nullptr || AddressSize(type) == 0) return zx::kCallbackBadParameter;
    auto entry = Current().entries.find(name);
    if (entry == Current().entries.end() || entry->second.empty()) return -1;
    std::memcpy(out, entry->second.data(), std::min<std::size_t>(entry->second.size(), 6));
    return 0;
  }

  static std::int32_t AddNameEntry(const char* name, const void* address, std::uint16_t type, std::int32_t) {
    if (name == nullptr || address == nullptr || AddressSize(type) == 0) return zx::kCallbackBadParameter;
    const auto* bytes = static_cast<const std::uint8_t*>(address);
    Current().entries[name].assign(bytes, bytes + AddressSize(type));
    return 0;
  }

  static std::int32_t SendPacket(const void* frame, std::uint16_t length) {
    if (frame == nullptr || length == 0) return zx::kCallbackBadParameter;
    if (!Current().canSend) return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(frame);
    Current().sentFrames.emplace_back(bytes, bytes + length);
    return 0;
  }

  static std::int32_t GetPacketDecodeText(std::int32_t number, char* buffer, std::int32_t* size) {
    if (buffer == nullptr || size == nullptr || *size < 1) return zx::kCallbackBadParameter;
    auto text = Current().decodeTexts.find(number);
    if (text == Current().decodeTexts.end() || text->second.empty()) return -1;
    std::size_t n = std::min(text->second.size(), static_cast<std::size_t>(*size - 1));
    std::memcpy(buffer, text->second.data(), n);
    buffer[n] = '\0';
    return 0;
  }

  static std::size_t ValueSize(std::uint8_t type) {
    switch (type) {
      case zx::PlugInSummaryType::kCount64: return 8;
      case zx::PlugInSummaryType::kPair: return 16;
      case 4: return 4;
      default: return 0;
    }
  }

  static std::int32_t SummaryModifyEntry(const char* name, std::uint8_t type, const void* value) {
    if (name == nullptr) return zx::kCallbackBadParameter;
    FakeHost& host = Current();
    if (!host.summaryRunning) return -1;
    SummaryWrite write{name, type, std::nullopt};
    SummaryEntry& entry = host.summary[name];
    entry.type = type;
    if (value != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(value);
      write.value.emplace(bytes, bytes + ValueSize(type));
      entry.value = *write.value;
    }
    host.summaryWrites.push_back(std::move(write));
    return 0;
  }

  static std::int32_t SummaryGetEntry(const char* name, char* typeOut, void* valueOut, char* flagsOut) {
    FakeHost& host = Current();
    if (!host.summaryRunning || name == nullptr || valueOut == nullptr) return -1;
    auto entry = host.summary.find(name);
    if (entry == host.summary.end()) return -1;
    if (!entry->second.value.empty()) std::memcpy(valueOut, entry->second.value.data(), entry->second.value.size());
    if (typeOut != nullptr) *typeOut = static_cast<char>(entry->second.type);
    if (flagsOut != nullptr) *flagsOut = static_cast<char>(entry->second.flags);
    return 0;
  }

  static inline FakeHost* current_ = nullptr;
  HostSymbolResolver previousResolver_ = nullptr;
};

}  // namespace zxp::testing
