#pragma once
// The port description table: for each port number and protocol a short name and a
// description. It is kept in the text file iana.txt (one record per line, TAB-separated, CR LF),
// read on the start-up worker, and saved atomically as soon as it is made or changed (a kill
// never leaves a cut or empty file); the scanners look ports up in it and the "Internet Port
// Descriptions" window edits it. A downloaded list of assigned port numbers, or the system's
// services file, can be merged in with ImportPortNumbers. Fields never hold TABs or line ends,
// so every saved line has its four fields.
//
// Threading: Load may run on a worker while the GUI thread starts. BeginLoading marks the table
// as being filled (the program calls it before it starts the loader); until Load ends every
// reader waits, so no one sees a half-filled table. All other access is on the GUI thread.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linkbench/ItemList.h"

namespace zwl {

class ListView;

enum PortProtocol : int { kProtocolTcp = 0, kProtocolUdp = 1, kProtocolBoth = 2 };

// "TCP", "UDP", "BOTH", or "Unknown" for any other value.
std::string_view ProtocolName(int protocol);
// "udp" and "both" in any case give UDP and BOTH; any other text TCP.
int ProtocolFromText(std::string_view text);

class CPortDescription : public ZWListItem {
 public:
  CPortDescription() = default;
  CPortDescription(int portNumber, int protocolCode, std::string shortText, std::string longText)
      : port(portNumber), protocol(protocolCode), shortName(std::move(shortText)), description(std::move(longText)) {}

  int port = 0;  // only the low 16 bits count when compared or shown
  int protocol = kProtocolTcp;
  std::string shortName;
  std::string description;

  std::uint16_t Port16() const { return static_cast<std::uint16_t>(port & 0xFFFF); }
  std::string_view ProtocolText() const { return ProtocolName(protocol); }
};

// Field limits of iana.txt, in characters.
inline constexpr std::size_t kPortFileLineLimit = 259;
inline constexpr std::size_t kPortFieldLimit = 15;
inline constexpr std::size_t kShortNameLimit = 31;
inline constexpr std::size_t kDescriptionLimit = 127;
inline constexpr std::size_t kProtocolFieldLimit = 15;

// The two forms of a port list: the registry's (name, number/protocol, description) and the
// system's services file (name, number/protocol, aliases, "# comment"), whose comment is the
// description (the name where a line has none) and whose aliases describe nothing.
enum class PortListForm { Registry, Services };

// How a read of iana.txt went.
struct PortFileRead {
  enum class State { Loaded, Missing, Empty, Damaged, Unreadable };
  State state = State::Missing;
  int records = 0;       // records added
  int damagedLines = 0;  // non-empty lines that are not four fields with a port and a protocol
};

class CPortDescriptionTable {
 public:
  CPortDescriptionTable();
  ~CPortDescriptionTable();
  CPortDescriptionTable(const CPortDescriptionTable&) = delete;
  CPortDescriptionTable& operator=(const CPortDescriptionTable&) = delete;

  // A record from the protocol text ("udp", "both" in any case; else TCP), appended.
  CPortDescription* Add(int port, std::string_view protocolText, std::string_view shortName,
                        std::string_view description);
  // A record with a protocol number, appended.
  CPortDescription* AddRecord(int port, int protocol, std::string_view shortName, std::string_view description);
  // The first record whose port equals the low 16 bits of `port` and whose protocol is `protocol`
  // or BOTH; null otherwise. Waits while the table is being loaded.
  const CPortDescription* Find(int port, int protocol) const;
  CPortDescription* Find(int port, int protocol);

  // Changes one record (keeps the port index right); sets the changed flag.
  void Update(CPortDescription& record, int port, int protocol, std::string_view shortName,
              std::string_view description);
  // Removes and deletes a record; false when it is not in the table. Sets the changed flag.
  bool Remove(CPortDescription* record);
  void RemoveAll();

  int Count() const;
  CPortDescription* At(int index) const;  // null outside 0..Count-1
  std::vector<CPortDescription*> Records() const;

  // Load: reads records from the stream's current position (see the file format above); lines
  // longer than the line limit are cut, fields longer than their limits are cut, empty lines are
  // skipped. Ends a BeginLoading. Returns the number of records added.
  void BeginLoading();
  int Load(std::istream& file);
  // Saves to `file` when the table has changed (clearing the flag); true when there was nothing
  // to save or the save went well. On failure the old file stays as it was.
  bool SaveIfChanged(const std::filesystem::path& file, std::string* error = nullptr);
  // Loads the file; false (and a message in `error`) when it cannot be opened. A missing file
  // loads nothing. Ends a BeginLoading either way.
  bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);
  // Waits until a load that BeginLoading announced has ended.
  void WaitUntilLoaded() const;
  bool IsLoading() const;

  // The file's text: per record "%ld" port, TAB, short name, TAB, description, TAB, protocol name,
  // CR LF.
  std::string ToFileText() const;
  void Save(std::ostream& file) const;
  // Rewrites the file through a temporary file and a rename, so that a failed write keeps the old
  // file; false (with the reason in `error`) on failure.
  bool SaveFile(const std::filesystem::path& file, std::string* error = nullptr) const;

  // Merges a downloaded list of assigned port numbers; returns the number of lines that added or
  // changed a record.
  int ImportPortNumbers(std::istream& list, PortListForm form = PortListForm::Registry);
  int ImportPortNumbers(std::string_view text, PortListForm form = PortListForm::Registry);

  // Reads iana.txt into the table (which stays "being loaded": FinishLoading ends that) and tells
  // how it went; a missing file is not created.
  PortFileRead ReadFile(const std::filesystem::path& file);
  void FinishLoading() { EndLoading(); }

  // Gives every record without a description the description of the record of `from` with the
  // same port and short name (tables that older versions made from the services file have none);
  // returns how many records got one, and sets the changed flag when any did.
  int FillEmptyDescriptions(const CPortDescriptionTable& from);
  // Whether a record has no description; does not wait for a load (the loader asks it).
  bool AnyWithoutDescription() const;

  // Takes over the records of `other` (which gets this table's old records) and sets the changed
  // flag.
  void ReplaceWith(CPortDescriptionTable& other);

  // One list-view row per record in table order, from `firstRow`: the port in decimal, the short
  // name, the description; the row's item data refers to the record. Returns the row after the
  // last one filled.
  int FillListView(ListView& list, int firstRow) const;

  bool Changed() const;
  void SetChanged(bool changed);

 private:
  void IndexRecord(CPortDescription* record);
  void UnindexRecord(const CPortDescription* record);
  CPortDescription* FindLocked(int port, int protocol) const;
  CPortDescription* AddLocked(int port, int protocol, std::string_view shortName, std::string_view description);
  int LoadLocked(std::istream& file, int* damagedLines);
  void EndLoading();

  mutable std::mutex mutex_;
  mutable std::condition_variable loadedCv_;
  bool loading_ = false;
  bool changed_ = false;
  ZWItemList list_{true};
  // Records by port, each vector in table order, for Find.
  std::unordered_map<std::uint16_t, std::vector<CPortDescription*>> byPort_;
};

// The program's one table.
CPortDescriptionTable& PortDescriptionTable();

// Where the program keeps iana.txt: the user's data folder of the program.
std::filesystem::path PortDescriptionFile();

}  // namespace zwl
