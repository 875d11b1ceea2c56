#include "analyzer/names/NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/names/NameTable.h"
#include "platform/Utf8.h"

namespace zx {

namespace {

constexpr std::string_view kSection = "NameResolver";
constexpr std::size_t kTextMax = 255;

bool gServiceAvailable = true;
bool gSettingsLoaded = false;
int gResolversOpen = 0;

NameResolverOpener& Opener() {
  static NameResolverOpener opener;
  return opener;
}

std::function<void()>& Beep() {
  static std::function<void()> beep;
  return beep;
}

std::string CutBytes(std::string_view text, std::size_t maxBytes) { return std::string(zw::Utf8PrefixBytes(text, maxBytes)); }

}  // namespace

// ---- settings ----

NameLookupSettings& LookupSettings() {
  static NameLookupSettings settings;
  return settings;
}

void LoadNameLookupSettings() {
  NameLookupSettings& s = LookupSettings();
  const NameLookupSettings defaults;
  s.lookupOptions = static_cast<std::uint16_t>(GetPrefInt(kSection, "LookupOptions", defaults.lookupOptions));
  s.autoSetColors = GetPrefInt(kSection, "AutoSetColors", defaults.autoSetColors ? 1 : 0) != 0;
  s.assignHWNames = GetPrefInt(kSection, "AssignHWNames", defaults.assignHWNames ? 1 : 0) != 0;
  s.appendHWName = GetPrefInt(kSection, "AppendHWName", defaults.appendHWName ? 1 : 0) != 0;
  s.appendHWNameText = CutAppendText(GetPrefString(kSection, "AppendHWNameText", defaults.appendHWNameText));
  gSettingsLoaded = true;
}

bool NameLookupSettingsLoaded() { return gSettingsLoaded; }

void SaveNameLookupSettings() {
  // Settings never read (the store was not open yet) are not written over the stored ones.
  if (!gSettingsLoaded) return;
  const NameLookupSettings& s = LookupSettings();
  PutPrefInt(kSection, "LookupOptions", s.lookupOptions);
  PutPrefInt(kSection, "AutoSetColors", s.autoSetColors ? 1 : 0);
  PutPrefInt(kSection, "AssignHWNames", s.assignHWNames ? 1 : 0);
  PutPrefInt(kSection, "AppendHWName", s.appendHWName ? 1 : 0);
  PutPrefString(kSection, "AppendHWNameText", s.appendHWNameText);
}

bool NameLookupInit() {
  if (PrefsStore() != nullptr) LoadNameLookupSettings();
  return NameServiceAvailable();
}

void NameLookupShutdown() { SaveNameLookupSettings(); }

bool NameServiceAvailable() { return gServiceAvailable; }
void SetNameServiceAvailable(bool available) { gServiceAvailable = available; }

// ---- options arithmetic ----

LookupOptionChoices ChoicesFromOptions(std::uint16_t options) {
  LookupOptionChoices c;
  c.neitherKnown = (options & kAddNew) != 0 ? 0 : 1;
  c.nameKnown = (options & kNameAddAnother) != 0 ? 0 : (options & kNameMove) != 0 ? 1 : 2;
  c.valueKnown = (options & kValueAddAnother) != 0 ? 0 : (options & kValueRename) != 0 ? 1 : 2;
  return c;
}

std::uint16_t OptionsFromChoices(const LookupOptionChoices& c) {
  unsigned options = c.neitherKnown == 0 ? kAddNew : kSkipNew;
  options += c.nameKnown == 0 ? kNameAddAnother : c.nameKnown == 1 ? kNameMove : kNameSkip;
  options += c.valueKnown == 0 ? kValueAddAnother : c.valueKnown == 1 ? kValueRename : kValueSkip;
  return static_cast<std::uint16_t>(options);
}

std::string CutAppendText(std::string_view text) { return CutBytes(text, kTextMax); }

// ---- names from the network ----

std::string CleanNetworkName(std::string_view name) {
  std::string text = zw::TextToUtf8(name);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return CutBytes(std::string_view(text).substr(first, last - first + 1), kTextMax);
}

std::string DottedAddress(const IPv4Bytes& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

std::optional<std::string> ReverseLookupNow(const IPv4Bytes& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::copy(address.begin(), address.end(), reinterpret_cast<std::uint8_t*>(&sa.sin_addr.s_addr));
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    return std::nullopt;
  }
  std::string name = CleanNetworkName(host);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> ForwardLookupNow(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<std::string> answer;
  for (const addrinfo* a = found; a != nullptr && !answer; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) answer = text;
  }
  freeaddrinfo(found);
  return answer;
}

// ---- HostLookup ----

// What the workers share with the owner: the poster, valid while `alive`.
struct HostLookup::Shared {
  std::mutex mutex;
  bool alive = true;
  Poster post;
};

// The owner's side, touched on the user-interface thread only.
struct HostLookup::State {
  std::uint64_t current = 0;  // the ticket of the query whose answer is awaited; 0: none
  std::uint64_t next = 1;
  Answer answer;
};

HostLookup::HostLookup(Poster post) : shared_(std::make_shared<Shared>()), state_(std::make_shared<State>()) {
  shared_->post = std::move(post);
}

HostLookup::~HostLookup() {
  std::lock_guard lock(shared_->mutex);
  shared_->alive = false;
}

void HostLookup::Reverse(const IPv4Bytes& address, Answer answer) {
  Launch([address] { return ReverseLookupNow(address); }, std::move(answer));
}

void HostLookup::Forward(std::string name, Answer answer) {
  Launch([name = std::move(name)] { return ForwardLookupNow(name); }, std::move(answer));
}

void HostLookup::Cancel() {
  state_->current = 0;
  state_->answer = nullptr;
}

bool HostLookup::Busy() const { return state_->current != 0; }

void HostLookup::Launch(std::function<std::optional<std::string>()> work, Answer answer) {
  Cancel();
  const std::uint64_t ticket = state_->next++;
  state_->current = ticket;
  state_->answer = std::move(answer);
  std::weak_ptr<State> state = state_;
  // The worker owns its share of the poster; a lookup that hangs in the name service holds
  // nothing of the window's and ends on its own.
  std::thread([shared = shared_, state, ticket, work = std::move(work)] {
    std::optional<std::string> result = work();
    std::lock_guard lock(shared->mutex);
    if (!shared->alive || !shared->post) return;
    shared->post([state, ticket, result = std::move(result)]() mutable {
      const std::shared_ptr<State> owner = state.lock();
      if (!owner || owner->current != ticket) return;  // cancelled, replaced or gone
      Answer deliver = std::move(owner->answer);
      owner->current = 0;
      owner->answer = nullptr;
      if (deliver) deliver(std::move(result));
    });
  }).detach();
}

// ---- the resolver ----

void AddResolvedName(const NameLookupItem& item, std::string_view hostName, const NameLookupSettings& settings) {
  NmTab* table = GlobalNameTable();
  if (table == nullptr || hostName.empty()) return;
  table->AddNameEntry(hostName, item.ip, kMediaIPAddr, settings.lookupOptions);
  if (item.hasHardware && settings.assignHWNames) {
    std::string name(hostName);
    if (settings.appendHWName) name += settings.appendHWNameText;
    const int kind = CurrentEdition().medium == Medium::TokenRing ? kMediaTokenAddr : kMediaEtherAddr;
    table->AddNameEntry(CutBytes(name, kTextMax), item.hardware, kind, settings.lookupOptions);
  }
}

NameResolverModel::NameResolverModel(std::vector<NameLookupItem> items, HostLookup::Poster post)
    : items_(std::move(items)), lookup_(std::move(post)) {
  total_ = remaining_ = static_cast<int>(items_.size());
  ++gResolversOpen;
}

NameResolverModel::~NameResolverModel() {
  lookup_.Cancel();
  --gResolversOpen;
}

void NameResolverModel::Start() {
  if (remaining_ <= 0) {
    finished_ = true;
    if (finished) finished();
    return;
  }
  --remaining_;
  Ask();
}

void NameResolverModel::Ask() {
  lookup_.Reverse(items_[static_cast<std::size_t>(remaining_)].ip,
                  [this](std::optional<std::string> name) { Answered(std::move(name)); });
  if (changed) changed();
}

void NameResolverModel::Answered(std::optional<std::string> name) {
  if (name) AddResolvedName(items_[static_cast<std::size_t>(remaining_)], *name, LookupSettings());
  if (changed) changed();
  if (remaining_ == 0) {
    finished_ = true;
    if (finished) finished();
    return;
  }
  --remaining_;
  Ask();
}

void NameResolverModel::Cancel() { lookup_.Cancel(); }

std::string NameResolverModel::StatusText() const {
  return "Names remaining to be looked up: " + std::to_string(remaining_);
}

bool NameResolverOpen() { return gResolversOpen > 0; }

void SetNameResolverOpener(NameResolverOpener opener) { Opener() = std::move(opener); }

bool NameResolverInstalled() { return static_cast<bool>(Opener()); }

void SetNameLookupBeep(std::function<void()> beep) { Beep() = std::move(beep); }

void StartNameResolver(std::vector<NameLookupItem> items) {
  if (items.empty()) return;
  if (NameResolverOpen()) {
    if (Beep()) Beep()();
    return;
  }
  if (Opener()) Opener()(std::move(items));
}

}  // namespace zx
