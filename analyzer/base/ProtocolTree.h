#pragma once
// The protocol tree (the Taxons): the analyzer's catalogue of the protocols it recognises. Every
// node has a TaxonId, a parent, three names, an optional description and display colour, and a
// small rule over frame bytes. Classifying a frame walks the tree from a root, takes the first
// child whose rule holds and descends until no child matches; the deepest match is the frame's
// protocol.
//
// The tree is loaded once from the three built-in resources (TXNC rules, TXNN names, TXND
// descriptions; see TaxonResources.h) and is read-only afterwards, so the receive thread
// classifies frames while the window thread reads names, colours and ancestry, without locks.
// Ancestor chains are worked out once at load time, so the ancestry tests keep no changing cache.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/TaxonId.h"
#include "analyzer/base/TaxonResources.h"
#include "platform/ByteView.h"

namespace zx {

inline constexpr TaxonId kTaxon8023Root = 1;       // IEEE 802.3: the type/length word is a length
inline constexpr TaxonId kTaxonType2Root = 2;      // Ethernet Type 2: the word is a type
inline constexpr TaxonId kTaxonTokenRingRoot = 4;  // Token Ring

// The longest ancestor chain, the id itself first and 0 last: the tree is at most 31 levels deep.
inline constexpr std::size_t kMaxTaxonChain = 32;

// The 24 display colours that a record's colour index selects (index 0 is black).
extern const ColorRef TaxonColorTable[24];

// One node of the loaded tree, for read-only walks (the protocol edit page walks the tree from
// TaxonTreeTop through first child and next sibling).
struct TaxonNode {
  TaxonId id = 0;
  const TaxonNode* firstChild = nullptr;
  const TaxonNode* nextSibling = nullptr;

  // The node's rule, compiled from the record's alternatives.
  std::uint32_t altBegin = 0;
  std::uint16_t altCount = 0;
  std::int16_t dispatch = -1;  // quick candidate index over this node's child list, -1 = none
};

class TaxonTree {
 public:
  TaxonTree();
  ~TaxonTree();
  TaxonTree(const TaxonTree&) = delete;
  TaxonTree& operator=(const TaxonTree&) = delete;

  // Loads the three resources (they are copied). `medium` chooses the edition's rooting: the
  // Ethernet edition classifies from 1 or 2, the Token Ring edition from 4, with the former
  // children of 1 moved under 4. False (and LoadError) on a missing or damaged resource: a short
  // read, a record running past the end, roots missing, a cycle or a chain deeper than 31 levels.
  // Once a load has succeeded, later calls return true without reading anything.
  bool Load(const TaxonResources& resources, Medium medium = Medium::Ethernet);
  // Forgets the loaded tree, so that the next Load reads again.
  void Unload();
  bool Loaded() const { return loaded_; }
  const std::string& LoadError() const { return error_; }

  // The deepest matching node's id for a frame of `frame.size()` captured bytes. Nothing beyond
  // the captured bytes is read; a frame too short for the type/length word (fewer than 14 bytes)
  // is classified from the 802.3 root, whose rules then fail on the missing bytes.
  TaxonId Classify(zw::ByteView frame) const;

  const TaxonNode* TreeTop() const { return top_; }

  bool Parent(TaxonId id, TaxonId& parent) const;
  bool NameIndex(TaxonId id, std::uint16_t& index) const;
  bool DescIndex(TaxonId id, std::uint16_t& index) const;
  // The three names of an id (not inherited); nullopt for an id without a record or name entry.
  std::optional<std::string> ShortName(TaxonId id) const { return NameString(id, 0); }
  std::optional<std::string> Name(TaxonId id) const { return NameString(id, 1); }
  std::optional<std::string> LongName(TaxonId id) const { return NameString(id, 2); }
  // The description of the id or of its nearest ancestor that has one.
  std::optional<std::string> Description(TaxonId id) const;
  ColorRef Color(TaxonId id) const;
  bool IsA(TaxonId id, TaxonId ancestor) const;
  int AncestorIndex(TaxonId id, std::span<const TaxonId> list) const;
  TaxonId InList(TaxonId id, std::span<const TaxonId> list) const;

  // The id's ancestor chain: the id first, then its parent and so on, 0 last. An id without a
  // record has the chain (id, 0); `scratch` holds it then.
  std::span<const TaxonId> Chain(TaxonId id, TaxonId (&scratch)[2]) const;

 private:
  struct Entry;
  struct Term;
  struct Alternative;
  struct Dispatch;

  void Reset();
  bool LoadAll(const TaxonResources& resources, Medium medium);
  bool Fail(std::string message);
  bool LoadTaxonTable(zw::ByteView txnc, Medium medium);
  bool LoadTaxonNames(zw::ByteView txnn);
  bool IndexTaxonDescriptions(zw::ByteView txnd);
  bool BuildChains();
  void BuildDispatch();
  const Entry* FindEntry(TaxonId id) const;
  std::optional<std::string> NameString(TaxonId id, int which) const;
  bool RuleHolds(const TaxonNode& node, zw::ByteView frame, std::size_t shift) const;
  TaxonId MatchTaxonTree(const TaxonNode* list, zw::ByteView frame, std::size_t shift) const;

  bool loaded_ = false;
  std::string error_;
  Medium medium_ = Medium::Ethernet;
  std::vector<std::uint8_t> txnn_, txnd_;
  std::vector<TaxonNode> nodes_;
  std::vector<Entry> entries_;
  std::vector<Term> terms_;
  std::vector<Alternative> alts_;
  std::vector<Dispatch> dispatch_;
  std::vector<std::uint64_t> dispatchTables_;
  std::vector<std::uint16_t> entryOfId_;  // 65,536 entries: first entry with the id, 0xFFFF = none
  std::vector<TaxonId> chains_;
  std::vector<std::uint16_t> nameIndexes_;    // TXNN entries in resource order ...
  std::vector<std::uint32_t> nameOffsets_;    // ... and the offset of each one's first string
  std::vector<std::uint16_t> descIndexes_;    // TXND entries in resource order ...
  std::vector<std::uint32_t> descOffsets_;    // ... and the offset of each one's length word
  const TaxonNode* top_ = nullptr;
  const TaxonNode* root8023_ = nullptr;
  const TaxonNode* rootType2_ = nullptr;
  const TaxonNode* rootTokenRing_ = nullptr;
};

// ---- The program's one tree -------------------------------------------------------------------

// Loads the built-in tree for the current edition the first time; every later call after a
// success returns true at once. False when the resources cannot be loaded (start-up then says
// "Couldn't initialize Taxons!" and ends).
bool InitTaxons();
// The same with given resources and medium (tests, tools).
bool InitTaxons(const TaxonResources& resources, Medium medium);
// Builds the program's tree again for the current edition's medium, whatever was loaded before:
// for tests that run both editions in one process (no other thread may use the tree meanwhile).
bool ReloadTaxonsForEdition();
// The loaded tree (an empty, unloaded one before InitTaxons succeeds).
const TaxonTree& Taxons();

TaxonId GetPacketTaxonId(const std::uint8_t* frame, std::size_t capturedLength);
TaxonId GetPacketTaxonId(zw::ByteView frame);

bool GetTaxonParent(TaxonId id, TaxonId& parent);
TaxonId GetTaxonParent(TaxonId id);  // 0 when unknown
bool GetTaxonNameIndex(TaxonId id, std::uint16_t& index);
std::uint16_t GetTaxonNameIndex(TaxonId id);
bool GetTaxonDescIndex(TaxonId id, std::uint16_t& index);
std::uint16_t GetTaxonDescIndex(TaxonId id);

std::optional<std::string> GetTaxonName(TaxonId id);       // the second name
std::optional<std::string> GetTaxonShortName(TaxonId id);  // the first name
std::optional<std::string> GetTaxonLongName(TaxonId id);   // the third name
std::optional<std::string> GetTaxonDescription(TaxonId id);
ColorRef GetTaxonColor(TaxonId id);

// Whether `ancestor` is `id` itself or one of its ancestors; false when either is 0.
bool TaxonIsA(TaxonId id, TaxonId ancestor);
// The index of the list entry that equals the id or its nearest ancestor (the first such entry
// for the nearest one); a 0 in the list matches every id that matched nothing earlier. -1 for
// id 0 or no match.
int FindTaxonAncestorIndex(TaxonId id, std::span<const TaxonId> list);
int FindTaxonAncestorIndex(TaxonId id, const TaxonId* list, std::size_t count);
// The id itself or its nearest ancestor that is in the list, else 0.
TaxonId FindTaxonInList(TaxonId id, std::initializer_list<TaxonId> list);

const TaxonNode* TaxonTreeTop();

}  // namespace zx
