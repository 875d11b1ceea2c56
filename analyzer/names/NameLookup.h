#pragma once
// Name lookup: host names from the system's name service put into the name table.
//
// - HostLookup asks the name service (getnameinfo for an address, getaddrinfo for a name) on a
//   worker thread and hands the answer back through a poster onto the user-interface thread.
//   One query is current at a time; a cancelled or replaced query's late answer is dropped, and
//   so is every answer once the HostLookup is gone.
// - NameResolverModel is the resolver window's logic: it resolves a work list of IPv4 addresses
//   (each with the hardware address seen beside it) one after another, last item first, and
//   adds each name to the global name table under the lookup options.
// - The options (section NameResolver of the settings), their radio-group arithmetic, and the
//   entry point StartNameResolver that the packet list's Resolve Names command calls.
//
// Names from the network are cleaned before they go anywhere (CleanNetworkName).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

// One address for the reverse name lookup: the IPv4 address (network order) and, when known,
// the station address seen with it.
struct NameLookupEntry {
  std::array<std::uint8_t, 4> ip{};
  std::array<std::uint8_t, 6> hardware{};
  bool hasHardware = false;
  bool operator==(const NameLookupEntry&) const = default;
};

// ---- settings ----

struct NameLookupSettings {
  std::uint16_t lookupOptions = 1057;  // NameEntryFlags: 0x001 | 0x020 | 0x400
  bool autoSetColors = true;           // kept and written back; nothing else reads it
  bool assignHWNames = true;
  bool appendHWName = false;
  std::string appendHWNameText = " [e]";  // at most 255 characters
};

// The program's one set.
NameLookupSettings& LookupSettings();
// Reads the five values of section NameResolver (a missing value is written with its default).
void LoadNameLookupSettings();
// Whether they have been read since the start.
bool NameLookupSettingsLoaded();
// Writes them back (only once they have been read, so that defaults never replace stored values).
void SaveNameLookupSettings();

// Start-up: reads the settings when the settings store is open (the program reads them once it
// has opened it otherwise); answers whether the name service is available.
bool NameLookupInit();
// Shut-down: writes the settings back.
void NameLookupShutdown();
// Whether the name service can be asked (always, unless a test says otherwise).
bool NameServiceAvailable();
void SetNameServiceAvailable(bool available);

// ---- the options dialog's arithmetic ----

// The three radio groups: the index of the checked button in each.
struct LookupOptionChoices {
  int neitherKnown = 0;  // 0 "Add a new entry" (0x001), 1 "Skip item" (0x002)
  int nameKnown = 1;     // 0 add (0x010), 1 "Replace entry" (0x020), 2 skip (0x040)
  int valueKnown = 2;    // 0 add (0x100), 1 replace (0x200), 2 skip (0x400)
  bool operator==(const LookupOptionChoices&) const = default;
};
LookupOptionChoices ChoicesFromOptions(std::uint16_t options);
std::uint16_t OptionsFromChoices(const LookupOptionChoices& choices);
// The append check box is offered while names go to hardware addresses; its text while both are
// on.
inline bool AppendChoiceEnabled(bool assignHWNames) { return assignHWNames; }
inline bool AppendTextEnabled(bool assignHWNames, bool appendHWName) { return assignHWNames && appendHWName; }
// The append text as stored: at most 255 bytes, cut between characters.
std::string CutAppendText(std::string_view text);

// ---- names from the network ----

// A host name as the program keeps it: read as UTF-8 (Windows-1252 where it is not valid),
// control characters shown as "?", blanks around it dropped, at most 255 bytes. Empty when
// nothing is left.
std::string CleanNetworkName(std::string_view name);

// ---- asking the name service ----

using IPv4Bytes = std::array<std::uint8_t, 4>;
// "a.b.c.d".
std::string DottedAddress(const IPv4Bytes& address);

class HostLookup {
 public:
  // Runs `work` on the user-interface thread later; callable from any thread.
  using Poster = std::function<void(std::function<void()> work)>;
  // The answer: a cleaned host name (reverse) or a dotted address (forward); nullopt when the
  // name service had none.
  using Answer = std::function<void(std::optional<std::string> answer)>;

  explicit HostLookup(Poster post);
  // Answers still to come are dropped; the workers end on their own.
  ~HostLookup();
  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;

  // Starts a query; a query still running is cancelled first. `answer` is called on the
  // user-interface thread unless the query is cancelled before.
  void Reverse(const IPv4Bytes& address, Answer answer);
  void Forward(std::string name, Answer answer);
  // Forgets the current query: its answer will never be delivered.
  void Cancel();
  bool Busy() const;

 private:
  struct Shared;
  struct State;
  void Launch(std::function<std::optional<std::string>()> work, Answer answer);
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<State> state_;
};

// The blocking calls the workers make (also usable on any worker thread of one's own).
std::optional<std::string> ReverseLookupNow(const IPv4Bytes& address);
std::optional<std::string> ForwardLookupNow(const std::string& name);

// ---- the resolver ----

// One work item: an IPv4 address in network order and, when seen, its hardware address (the
// packet list hands these over through its Resolve Names hook).
using NameLookupItem = NameLookupEntry;

class NameResolverModel {
 public:
  NameResolverModel(std::vector<NameLookupItem> items, HostLookup::Poster post);
  // Cancels the query in progress; clears the resolver-open flag.
  ~NameResolverModel();
  NameResolverModel(const NameResolverModel&) = delete;
  NameResolverModel& operator=(const NameResolverModel&) = delete;

  // Starts the query for the last item.
  void Start();
  // Stops: the query in progress is forgotten; names already added stay.
  void Cancel();

  int Total() const { return total_; }
  int Remaining() const { return remaining_; }
  bool Finished() const { return finished_; }
  // "Names remaining to be looked up: %d".
  std::string StatusText() const;
  // The progress bar runs from 0 to Total().
  int ProgressPosition() const { return total_ - remaining_; }

  // The status changed (repaint); every item is done (close the window).
  std::function<void()> changed;
  std::function<void()> finished;

 private:
  void Ask();
  void Answered(std::optional<std::string> name);

  std::vector<NameLookupItem> items_;
  HostLookup lookup_;
  int total_ = 0;
  int remaining_ = 0;
  bool finished_ = false;
};

// Adds a resolved name for an item to the global name table under the settings: the IP address
// always, the hardware address when the item has one and names go to hardware addresses.
void AddResolvedName(const NameLookupItem& item, std::string_view hostName, const NameLookupSettings& settings);

// Whether a resolver window is open.
bool NameResolverOpen();

// Opens the resolver window on a work list (the user interface installs it).
using NameResolverOpener = std::function<void(std::vector<NameLookupItem> items)>;
void SetNameResolverOpener(NameResolverOpener opener);
// Whether the user interface installed its resolver window (Resolve Names is offered only then).
bool NameResolverInstalled();
// Sounds the default beep (the user interface installs it; silent without).
void SetNameLookupBeep(std::function<void()> beep);

// The packet list's Resolve Names: an empty list is ignored; while a resolver window is open the
// beep sounds and the list is discarded; otherwise the window opens on the list.
void StartNameResolver(std::vector<NameLookupItem> items);

}  // namespace zx
