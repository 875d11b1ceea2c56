#include "analyzer/base/ProtocolTree.h"

#include <algorithm>
#include <mutex>

namespace zx {

const ColorRef TaxonColorTable[24] = {
    MakeColorRef(0, 0, 0),      MakeColorRef(85, 0, 0),     MakeColorRef(85, 63, 0),    MakeColorRef(42, 95, 0),
    MakeColorRef(0, 127, 0),    MakeColorRef(0, 127, 85),   MakeColorRef(42, 31, 85),   MakeColorRef(42, 0, 85),
    MakeColorRef(85, 0, 85),    MakeColorRef(127, 63, 0),   MakeColorRef(127, 159, 0),  MakeColorRef(0, 159, 0),
    MakeColorRef(0, 159, 85),   MakeColorRef(0, 128, 128),  MakeColorRef(0, 0, 128),    MakeColorRef(128, 0, 128),
    MakeColorRef(127, 0, 85),   MakeColorRef(212, 127, 0),  MakeColorRef(0, 191, 0),    MakeColorRef(0, 191, 170),
    MakeColorRef(0, 127, 170),  MakeColorRef(85, 0, 170),   MakeColorRef(212, 0, 170),  MakeColorRef(212, 0, 0),
};

namespace {
constexpr std::uint16_t kNone16 = 0xFFFF;
constexpr std::size_t kResourceHeader = 6;  // 4 bytes that are skipped, then the 16-bit count
constexpr std::size_t kRecordFixed = 12;    // the record's body up to and including the alternative count
constexpr std::size_t kDispatchMinList = 3;  // shorter child lists are tested one by one
constexpr std::size_t kDispatchMaxKeys = 4;
}  // namespace

// One record's index entry.
struct TaxonTree::Entry {
  TaxonId id = 0;
  TaxonId parent = 0;
  std::uint16_t nameIndex = 0;
  std::uint16_t descIndex = 0;
  std::uint8_t flags = 0;   // the high nibble of record byte 10, kept in place; nothing reads it
  std::uint8_t colour = 0;  // the low nibble
  std::uint32_t chainBegin = 0;
  std::uint8_t chainLength = 0;
  std::int32_t nameEntry = -1;  // first TXNN entry with the name index, -1 = none
  std::int32_t descEntry = -1;  // first TXND entry with the description index, -1 = none
};

struct TaxonTree::Term {
  std::uint16_t offset;
  std::uint8_t mask;
  std::uint8_t value;
};

struct TaxonTree::Alternative {
  std::uint32_t termBegin;
  std::uint32_t termCount;
};

// For a child list: which members can possibly match, from one frame byte per key offset. Each
// alternative of a member is keyed by one of its whole-byte terms (an alternative can only hold
// when that byte has that value); a member with an alternative that has no such term, or with no
// alternatives, is always a candidate. Candidates are still tried in list order with their full
// rules, so the first match is the same as walking the whole list.
struct TaxonTree::Dispatch {
  std::vector<const TaxonNode*> members;
  std::uint64_t always = 0;
  std::size_t keyCount = 0;
  std::uint16_t keyOffset[kDispatchMaxKeys] = {};
  std::size_t tableBegin = 0;  // keyCount tables of 256 candidate masks in dispatchTables_
};

TaxonTree::TaxonTree() = default;
TaxonTree::~TaxonTree() = default;

void TaxonTree::Unload() {
  Reset();
  loaded_ = false;
}

void TaxonTree::Reset() {
  error_.clear();
  txnn_.clear();
  txnd_.clear();
  nodes_.clear();
  entries_.clear();
  terms_.clear();
  alts_.clear();
  dispatch_.clear();
  dispatchTables_.clear();
  entryOfId_.clear();
  chains_.clear();
  nameIndexes_.clear();
  nameOffsets_.clear();
  descIndexes_.clear();
  descOffsets_.clear();
  top_ = root8023_ = rootType2_ = rootTokenRing_ = nullptr;
}

bool TaxonTree::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool TaxonTree::Load(const TaxonResources& resources, Medium medium) {
  if (loaded_) return true;
  Reset();  // a failed earlier attempt leaves nothing behind
  medium_ = medium;
  if (!LoadAll(resources, medium)) {
    std::string message = std::move(error_);
    Reset();  // a failed load answers every lookup as an empty tree does
    error_ = std::move(message);
    return false;
  }
  loaded_ = true;
  return true;
}

bool TaxonTree::LoadAll(const TaxonResources& resources, Medium medium) {
  if (resources.txnc.empty()) return Fail("the rules resource (TXNC) is missing");
  if (resources.txnn.empty()) return Fail("the names resource (TXNN) is missing");
  if (resources.txnd.empty()) return Fail("the descriptions resource (TXND) is missing");
  if (!LoadTaxonTable(resources.txnc, medium)) return false;
  txnn_.assign(resources.txnn.data(), resources.txnn.data() + resources.txnn.size());
  if (!LoadTaxonNames(zw::ByteView(txnn_.data(), txnn_.size()))) return false;
  txnd_.assign(resources.txnd.data(), resources.txnd.data() + resources.txnd.size());
  if (!IndexTaxonDescriptions(zw::ByteView(txnd_.data(), txnd_.size()))) return false;
  // Resolve every entry's name and description entry once (first match in resource order).
  for (Entry& e : entries_) {
    auto n = std::find(nameIndexes_.begin(), nameIndexes_.end(), e.nameIndex);
    if (n != nameIndexes_.end()) e.nameEntry = static_cast<std::int32_t>(n - nameIndexes_.begin());
    auto d = std::find(descIndexes_.begin(), descIndexes_.end(), e.descIndex);
    if (d != descIndexes_.end()) e.descEntry = static_cast<std::int32_t>(d - descIndexes_.begin());
  }
  return true;
}

bool TaxonTree::LoadTaxonTable(zw::ByteView txnc, Medium medium) {
  std::uint16_t count = 0;
  if (!txnc.TryLE16(4, count)) return Fail("TXNC: shorter than its header");
  if (count == 0) return Fail("TXNC: no records");
  nodes_.assign(count, TaxonNode{});
  entries_.assign(count, Entry{});
  entryOfId_.assign(0x10000, kNone16);

  std::size_t pos = kResourceHeader;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t bodyLength = 0, id = 0, parent = 0, nameIndex = 0, descIndex = 0;
    std::uint8_t colourFlags = 0, altCount = 0;
    if (!txnc.TryLE16(pos, bodyLength) || !txnc.TryLE16(pos + 2, id)) {
      return Fail("TXNC: record " + std::to_string(i) + " is cut off by the end of the resource");
    }
    zw::ByteView body = txnc.Sub(pos + 4, bodyLength);
    if (body.size() != bodyLength) {
      return Fail("TXNC: record " + std::to_string(i) + " (id " + std::to_string(id) +
                  ") runs past the end of the resource");
    }
    if (bodyLength < kRecordFixed) {
      return Fail("TXNC: record " + std::to_string(i) + " (id " + std::to_string(id) + ") is too short");
    }
    body.TryLE16(0, parent);
    body.TryLE16(2, nameIndex);
    body.TryLE16(4, descIndex);
    body.TryU8(6, colourFlags);
    body.TryU8(11, altCount);
    if (medium == Medium::TokenRing && parent == kTaxon8023Root) parent = kTaxonTokenRingRoot;

    TaxonNode& node = nodes_[i];
    node.id = id;
    node.altBegin = static_cast<std::uint32_t>(alts_.size());
    node.altCount = altCount;
    std::size_t at = kRecordFixed;
    for (std::size_t a = 0; a < altCount; ++a) {
      std::uint8_t termCount = 0;
      if (!body.TryU8(at + 3, termCount) || !body.Has(at + 4, std::size_t{4} * termCount)) {
        return Fail("TXNC: the rule of id " + std::to_string(id) + " runs past the end of its record");
      }
      alts_.push_back({static_cast<std::uint32_t>(terms_.size()), termCount});
      at += 4;
      for (std::size_t t = 0; t < termCount; ++t, at += 4) {
        std::uint8_t b0 = 0, b1 = 0, mask = 0, value = 0;
        body.TryU8(at, b0);
        body.TryU8(at + 1, b1);
        body.TryU8(at + 2, mask);
        body.TryU8(at + 3, value);
        terms_.push_back({static_cast<std::uint16_t>((b0 >> 5) * 256 + b1), mask, value});
      }
    }

    // Link the node as the last child of its parent, found depth-first from the top; the first
    // node is the top, and a node whose parent is not (yet) in the tree goes right after the top.
    if (i > 0) {
      TaxonNode* found = nullptr;
      std::vector<TaxonNode*> stack{&nodes_[0]};
      while (!stack.empty() && !found) {
        TaxonNode* n = stack.back();
        stack.pop_back();
        if (n->id == parent) {
          found = n;
          break;
        }
        if (n->nextSibling) stack.push_back(const_cast<TaxonNode*>(n->nextSibling));
        if (n->firstChild) stack.push_back(const_cast<TaxonNode*>(n->firstChild));
      }
      if (found) {
        if (!found->firstChild) {
          found->firstChild = &node;
        } else {
          auto* last = const_cast<TaxonNode*>(found->firstChild);
          while (last->nextSibling) last = const_cast<TaxonNode*>(last->nextSibling);
          last->nextSibling = &node;
        }
      } else {
        node.nextSibling = nodes_[0].nextSibling;
        nodes_[0].nextSibling = &node;
      }
    }

    Entry& e = entries_[i];
    e.id = id;
    e.parent = parent;
    e.nameIndex = nameIndex;
    e.descIndex = descIndex;
    e.flags = colourFlags & 0xF0;
    e.colour = colourFlags & 0x0F;
    if (entryOfId_[id] == kNone16) entryOfId_[id] = static_cast<std::uint16_t>(i);
    pos += std::size_t{bodyLength} + 4;
  }

  top_ = &nodes_[0];
  auto findTop = [&](TaxonId id) -> TaxonNode* {
    for (const TaxonNode* n = top_; n; n = n->nextSibling) {
      if (n->id == id) return const_cast<TaxonNode*>(n);
    }
    return nullptr;
  };
  TaxonNode* root1 = findTop(kTaxon8023Root);
  if (medium == Medium::TokenRing) {
    TaxonNode* root4 = findTop(kTaxonTokenRingRoot);
    if (!root1 || !root4) return Fail("TXNC: the roots 1 and 4 are not both at the top level");
    root4->nextSibling = nullptr;
    top_ = root4;
    rootTokenRing_ = root4;
  } else {
    TaxonNode* root2 = findTop(kTaxonType2Root);
    if (!root1 || !root2) return Fail("TXNC: the roots 1 and 2 are not both at the top level");
    root1->nextSibling = root2;
    root2->nextSibling = nullptr;
    root8023_ = root1;
    rootType2_ = root2;
  }
  if (!BuildChains()) return false;
  BuildDispatch();
  return true;
}

bool TaxonTree::LoadTaxonNames(zw::ByteView txnn) {
  std::uint16_t count = 0;
  if (!txnn.TryLE16(4, count)) return Fail("TXNN: shorter than its header");
  std::size_t pos = kResourceHeader;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t index = 0;
    if (!txnn.TryLE16(pos, index)) return Fail("TXNN: entry " + std::to_string(i) + " is cut off");
    nameIndexes_.push_back(index);
    nameOffsets_.push_back(static_cast<std::uint32_t>(pos + 2));
    pos += 2;
    for (int s = 0; s < 3; ++s) {
      std::uint16_t length = 0;
      if (!txnn.TryLE16(pos, length) || !txnn.Has(pos + 2, length)) {
        return Fail("TXNN: entry " + std::to_string(i) + " runs past the end of the resource");
      }
      pos += 2 + std::size_t{length};
    }
  }
  return true;
}

bool TaxonTree::IndexTaxonDescriptions(zw::ByteView txnd) {
  std::uint16_t count = 0;
  if (!txnd.TryLE16(4, count)) return Fail("TXND: shorter than its header");
  std::size_t pos = kResourceHeader;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t index = 0, length = 0;
    if (!txnd.TryLE16(pos, index) || !txnd.TryLE16(pos + 2, length) || !txnd.Has(pos + 4, length)) {
      return Fail("TXND: entry " + std::to_string(i) + " runs past the end of the resource");
    }
    descIndexes_.push_back(index);
    descOffsets_.push_back(static_cast<std::uint32_t>(pos + 2));
    pos += 4 + std::size_t{length};
  }
  return true;
}

const TaxonTree::Entry* TaxonTree::FindEntry(TaxonId id) const {
  if (entryOfId_.empty()) return nullptr;
  std::uint16_t i = entryOfId_[id];
  return i == kNone16 ? nullptr : &entries_[i];
}

// Every entry's chain id, parent, grandparent, ..., 0; an id without an entry ends the chain.
// A chain longer than 32 ids means a cycle or a tree deeper than 31 levels: the data is refused.
bool TaxonTree::BuildChains() {
  for (Entry& e : entries_) {
    e.chainBegin = static_cast<std::uint32_t>(chains_.size());
    TaxonId id = e.id;
    std::size_t length = 0;
    while (true) {
      chains_.push_back(id);
      if (++length > kMaxTaxonChain) {
        return Fail("TXNC: the parent chain of id " + std::to_string(e.id) +
                    " has a cycle or is more than 31 levels deep");
      }
      if (id == 0) break;
      const Entry* up = FindEntry(id);
      id = up ? up->parent : TaxonId{0};
    }
    e.chainLength = static_cast<std::uint8_t>(length);
  }
  return true;
}

void TaxonTree::BuildDispatch() {
  for (TaxonNode& owner : nodes_) {
    std::vector<const TaxonNode*> members;
    for (const TaxonNode* n = owner.firstChild; n && members.size() <= 64; n = n->nextSibling) members.push_back(n);
    if (members.size() < kDispatchMinList || members.size() > 64) continue;
    // How many different values each frame offset is tested for across the list: an alternative
    // is keyed by its whole-byte term at the most telling offset (a port's low byte rather than
    // its high byte, which most well-known ports share).
    std::vector<std::pair<std::uint16_t, std::uint8_t>> tested;
    for (const TaxonNode* n : members) {
      for (std::size_t a = 0; a < n->altCount; ++a) {
        const Alternative& alt = alts_[n->altBegin + a];
        for (std::size_t t = 0; t < alt.termCount; ++t) {
          const Term& term = terms_[alt.termBegin + t];
          if (term.mask == 0xFF) tested.emplace_back(term.offset, term.value);
        }
      }
    }
    std::sort(tested.begin(), tested.end());
    tested.erase(std::unique(tested.begin(), tested.end()), tested.end());
    auto distinct = [&](std::uint16_t offset) {
      auto range = std::equal_range(tested.begin(), tested.end(), std::pair<std::uint16_t, std::uint8_t>{offset, 0},
                                    [](const auto& x, const auto& y) { return x.first < y.first; });
      return range.second - range.first;
    };

    Dispatch d;
    std::vector<std::uint64_t> table(kDispatchMaxKeys * 256, 0);
    bool usable = true;
    for (std::size_t m = 0; m < members.size() && usable; ++m) {
      const TaxonNode& n = *members[m];
      std::uint64_t bit = std::uint64_t{1} << m;
      if (n.altCount == 0) d.always |= bit;
      for (std::size_t a = 0; a < n.altCount && usable; ++a) {
        const Alternative& alt = alts_[n.altBegin + a];
        const Term* key = nullptr;
        for (std::size_t t = 0; t < alt.termCount; ++t) {
          const Term* term = &terms_[alt.termBegin + t];
          if (term->mask == 0xFF && (!key || distinct(term->offset) > distinct(key->offset))) key = term;
        }
        if (!key) {
          d.always |= bit;
          continue;
        }
        std::size_t k = 0;
        while (k < d.keyCount && d.keyOffset[k] != key->offset) ++k;
        if (k == d.keyCount) {
          if (d.keyCount == kDispatchMaxKeys) {
            usable = false;
            break;
          }
          d.keyOffset[d.keyCount++] = key->offset;
        }
        table[k * 256 + key->value] |= bit;
      }
    }
    if (!usable) continue;
    d.tableBegin = dispatchTables_.size();
    dispatchTables_.insert(dispatchTables_.end(), table.begin(), table.begin() + static_cast<long>(d.keyCount * 256));
    d.members = std::move(members);
    owner.dispatch = static_cast<std::int16_t>(dispatch_.size());
    dispatch_.push_back(std::move(d));
  }
}

bool TaxonTree::RuleHolds(const TaxonNode& node, zw::ByteView frame, std::size_t shift) const {
  if (node.altCount == 0) return true;
  for (std::size_t a = 0; a < node.altCount; ++a) {
    const Alternative& alt = alts_[node.altBegin + a];
    bool holds = true;
    for (std::size_t t = 0; t < alt.termCount; ++t) {
      const Term& term = terms_[alt.termBegin + t];
      std::size_t offset = term.offset >= 14 ? term.offset + shift : term.offset;
      std::uint8_t byte = 0;
      if (!frame.TryU8(offset, byte) || (byte & term.mask) != term.value) {
        holds = false;
        break;
      }
    }
    if (holds) return true;
  }
  return false;
}

// Walks down from a sibling list: the first member whose rule holds is descended into; the result
// is the deepest matching id (0 when the first list has no match).
TaxonId TaxonTree::MatchTaxonTree(const TaxonNode* list, zw::ByteView frame, std::size_t shift) const {
  TaxonId result = 0;
  const TaxonNode* owner = nullptr;
  while (list) {
    const TaxonNode* hit = nullptr;
    if (owner && owner->dispatch >= 0) {
      const Dispatch& d = dispatch_[static_cast<std::size_t>(owner->dispatch)];
      std::uint64_t candidates = d.always;
      for (std::size_t k = 0; k < d.keyCount; ++k) {
        std::size_t offset = d.keyOffset[k] >= 14 ? d.keyOffset[k] + shift : d.keyOffset[k];
        std::uint8_t byte = 0;
        if (frame.TryU8(offset, byte)) candidates |= dispatchTables_[d.tableBegin + k * 256 + byte];
      }
      while (candidates) {
        const TaxonNode* n = d.members[static_cast<std::size_t>(__builtin_ctzll(candidates))];
        if (RuleHolds(*n, frame, shift)) {
          hit = n;
          break;
        }
        candidates &= candidates - 1;
      }
    } else {
      for (const TaxonNode* n = list; n; n = n->nextSibling) {
        if (RuleHolds(*n, frame, shift)) {
          hit = n;
          break;
        }
      }
    }
    if (!hit) break;
    if (hit->id != 0) result = hit->id;
    owner = hit;
    list = hit->firstChild;
  }
  return result;
}

TaxonId TaxonTree::Classify(zw::ByteView frame) const {
  if (!loaded_) return 0;
  if (medium_ == Medium::TokenRing) {
    // Rules are written for an LLC header at offset 14; a routed frame (bit 0x80 of source byte 8)
    // carries its routing field there first, whose length is the low 5 bits of byte 14.
    std::uint8_t source0 = 0, routing = 0;
    std::size_t shift = 0;
    if (frame.TryU8(8, source0) && (source0 & 0x80) && frame.TryU8(14, routing)) shift = routing & 0x1F;
    return MatchTaxonTree(rootTokenRing_, frame, shift);
  }
  std::uint16_t typeOrLength = 0;
  const TaxonNode* root = root8023_;
  if (frame.TryBE16(12, typeOrLength) && typeOrLength > 1500) root = rootType2_;
  return MatchTaxonTree(root, frame, 0);
}

std::span<const TaxonId> TaxonTree::Chain(TaxonId id, TaxonId (&scratch)[2]) const {
  const Entry* e = FindEntry(id);
  if (!e) {
    scratch[0] = id;
    scratch[1] = 0;
    return {scratch, id == 0 ? 1u : 2u};
  }
  return {chains_.data() + e->chainBegin, e->chainLength};
}

bool TaxonTree::Parent(TaxonId id, TaxonId& parent) const {
  const Entry* e = FindEntry(id);
  if (!e) return false;
  parent = e->parent;
  return true;
}

bool TaxonTree::NameIndex(TaxonId id, std::uint16_t& index) const {
  const Entry* e = FindEntry(id);
  if (!e) return false;
  index = e->nameIndex;
  return true;
}

bool TaxonTree::DescIndex(TaxonId id, std::uint16_t& index) const {
  const Entry* e = FindEntry(id);
  if (!e) return false;
  index = e->descIndex;
  return true;
}

std::optional<std::string> TaxonTree::NameString(TaxonId id, int which) const {
  const Entry* e = FindEntry(id);
  if (!e || e->nameEntry < 0) return std::nullopt;
  zw::ByteView names(txnn_.data(), txnn_.size());
  std::size_t pos = nameOffsets_[static_cast<std::size_t>(e->nameEntry)];
  std::uint16_t length = 0;
  for (int s = 0; s < which; ++s) {
    if (!names.TryLE16(pos, length)) return std::nullopt;
    pos += 2 + std::size_t{length};
  }
  if (!names.TryLE16(pos, length) || !names.Has(pos + 2, length)) return std::nullopt;
  return std::string(names.Sub(pos + 2, length).AsChars());
}

std::optional<std::string> TaxonTree::Description(TaxonId id) const {
  TaxonId scratch[2];
  for (TaxonId link : Chain(id, scratch)) {
    if (link == 0) break;
    const Entry* e = FindEntry(link);
    if (!e) break;
    if (e->descEntry >= 0) {
      zw::ByteView texts(txnd_.data(), txnd_.size());
      std::size_t pos = descOffsets_[static_cast<std::size_t>(e->descEntry)];
      std::uint16_t length = 0;
      if (!texts.TryLE16(pos, length) || !texts.Has(pos + 2, length)) return std::nullopt;
      return std::string(texts.Sub(pos + 2, length).AsChars());
    }
  }
  return std::nullopt;
}

ColorRef TaxonTree::Color(TaxonId id) const {
  std::size_t index = 0;
  TaxonId scratch[2];
  for (TaxonId link : Chain(id, scratch)) {
    if (link == 0) break;
    const Entry* e = FindEntry(link);
    if (!e) break;
    index = e->colour > 23 ? 0 : e->colour;
    if (index != 0) break;
  }
  return TaxonColorTable[index];
}

bool TaxonTree::IsA(TaxonId id, TaxonId ancestor) const {
  if (id == 0 || ancestor == 0) return false;
  if (id == ancestor) return true;
  TaxonId scratch[2];
  for (TaxonId link : Chain(id, scratch)) {
    if (link == ancestor) return true;
  }
  return false;
}

int TaxonTree::AncestorIndex(TaxonId id, std::span<const TaxonId> list) const {
  if (id == 0) return -1;
  TaxonId scratch[2];
  for (TaxonId link : Chain(id, scratch)) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] == link) return static_cast<int>(i);
    }
  }
  return -1;
}

TaxonId TaxonTree::InList(TaxonId id, std::span<const TaxonId> list) const {
  TaxonId scratch[2];
  for (TaxonId link : Chain(id, scratch)) {
    if (link == 0) break;
    if (std::find(list.begin(), list.end(), link) != list.end()) return link;
  }
  return 0;
}

// ---- The program's one tree -------------------------------------------------------------------

namespace {
std::mutex& InitMutex() {
  static std::mutex m;
  return m;
}
TaxonTree& TheTree() {
  static TaxonTree tree;
  return tree;
}
}  // namespace

bool InitTaxons(const TaxonResources& resources, Medium medium) {
  std::lock_guard lock(InitMutex());
  return TheTree().Load(resources, medium);
}

bool InitTaxons() { return InitTaxons(BuiltInTaxonResources(), CurrentEdition().medium); }

bool ReloadTaxonsForEdition() {
  std::lock_guard lock(InitMutex());
  TaxonTree& tree = TheTree();
  tree.Unload();
  return tree.Load(BuiltInTaxonResources(), CurrentEdition().medium);
}

const TaxonTree& Taxons() { return TheTree(); }

TaxonId GetPacketTaxonId(const std::uint8_t* frame, std::size_t capturedLength) {
  return TheTree().Classify(zw::ByteView(frame, capturedLength));
}
TaxonId GetPacketTaxonId(zw::ByteView frame) { return TheTree().Classify(frame); }

bool GetTaxonParent(TaxonId id, TaxonId& parent) { return TheTree().Parent(id, parent); }
TaxonId GetTaxonParent(TaxonId id) {
  TaxonId parent = 0;
  return TheTree().Parent(id, parent) ? parent : TaxonId{0};
}
bool GetTaxonNameIndex(TaxonId id, std::uint16_t& index) { return TheTree().NameIndex(id, index); }
std::uint16_t GetTaxonNameIndex(TaxonId id) {
  std::uint16_t index = 0;
  return TheTree().NameIndex(id, index) ? index : std::uint16_t{0};
}
bool GetTaxonDescIndex(TaxonId id, std::uint16_t& index) { return TheTree().DescIndex(id, index); }
std::uint16_t GetTaxonDescIndex(TaxonId id) {
  std::uint16_t index = 0;
  return TheTree().DescIndex(id, index) ? index : std::uint16_t{0};
}
std::optional<std::string> GetTaxonName(TaxonId id) { return TheTree().Name(id); }
std::optional<std::string> GetTaxonShortName(TaxonId id) { return TheTree().ShortName(id); }
std::optional<std::string> GetTaxonLongName(TaxonId id) { return TheTree().LongName(id); }
std::optional<std::string> GetTaxonDescription(TaxonId id) { return TheTree().Description(id); }
ColorRef GetTaxonColor(TaxonId id) { return TheTree().Color(id); }
bool TaxonIsA(TaxonId id, TaxonId ancestor) { return TheTree().IsA(id, ancestor); }
int FindTaxonAncestorIndex(TaxonId id, std::span<const TaxonId> list) { return TheTree().AncestorIndex(id, list); }
int FindTaxonAncestorIndex(TaxonId id, const TaxonId* list, std::size_t count) {
  if (!list) return -1;
  return TheTree().AncestorIndex(id, std::span<const TaxonId>(list, count));
}
TaxonId FindTaxonInList(TaxonId id, std::initializer_list<TaxonId> list) {
  return TheTree().InList(id, std::span<const TaxonId>(list.begin(), list.size()));
}
const TaxonNode* TaxonTreeTop() { return TheTree().TreeTop(); }

}  // namespace zx
