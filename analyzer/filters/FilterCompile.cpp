// The filter compiler: address and protocol values, one filter, a set of filters of one role and
// the capture filter, turned into byte code (FilterPack.h).
//
// Groups are emitted through FilterPack::Group, so a group with more members than one count byte
// can hold (many filters of one role, many offset terms) becomes nested chunks that give the same
// result as one large group.

#include <cstddef>
#include <memory>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/base/ByteOrder.h"
#include "analyzer/base/MediaSpec.h"

namespace zx {

namespace {

std::uint8_t ComponentByte(const MediaSpec& value, int i) {
  return static_cast<std::uint8_t>(value.GetComponent(i) & 0xFF);
}

// Whether CompileProtocolTest emits a test for a value of this kind.
bool HasProtocolTest(const MediaSpec& protocol) {
  switch (protocol.TypeCode()) {
    case kMediaEtherProto:
      return CurrentFilterLayout().hasEtherTypeBranch;
    case kMediaLsapProto:
    case kMediaSnapProto:
    case kMediaTaxonProto:
      return true;
    default:
      return false;
  }
}

}  // namespace

void FilterPack::EmitAppleTalkNode(std::uint8_t node, std::uint16_t offset) { EmitCompare(offset, node, 0xFF); }

void FilterPack::EmitAppleTalkNet(std::uint16_t net, std::uint16_t offset) {
  EmitAnd(2);
  EmitCompare(offset, static_cast<std::uint8_t>(net >> 8), 0xFF);
  EmitCompare(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(net & 0xFF), 0xFF);
}

// A DECnet address lies in the frame as node low byte, then area (6 bits) above the node's two
// high bits; on Token Ring each byte is in ring bit order, so values and masks are reversed.
void FilterPack::CompileAddressTest(const MediaSpec& decnetValue, std::uint16_t offset) {
  const bool reversed = CurrentFilterLayout().decnetRingBitOrder;
  const auto compare = [&](std::uint16_t at, unsigned value, std::uint8_t mask) {
    const auto v = static_cast<std::uint8_t>(value & 0xFF);
    if (reversed) {
      EmitCompare(at, ReverseBitOrder(v), ReverseBitOrder(mask));
    } else {
      EmitCompare(at, v, mask);
    }
  };
  const std::size_t countPos = BeginAnd();
  std::uint8_t count = 0;
  const auto next = static_cast<std::uint16_t>(offset + 1);
  if (decnetValue.IsComponentSpecified(0)) {
    const auto area = static_cast<unsigned>(decnetValue.GetComponent(0));
    compare(next, area << 2, 0xFC);
    ++count;
  }
  if (decnetValue.IsComponentSpecified(1)) {
    const auto node = static_cast<unsigned>(decnetValue.GetComponent(1));
    compare(offset, node, 0xFF);
    compare(next, (node >> 8) & 0x03, 0x03);
    count = static_cast<std::uint8_t>(count + 2);
  }
  PatchCount(countPos, count);
}

void FilterPack::EmitAddress(const MediaSpec& value, std::uint16_t offset) {
  switch (value.TypeCode()) {
    case kMediaATAddr: {
      const bool hasNet = value.IsComponentSpecified(0), hasNode = value.IsComponentSpecified(1);
      if (hasNet && hasNode) EmitAnd(2);
      if (hasNode) EmitAppleTalkNode(ComponentByte(value, 1), offset);
      if (hasNet) {
        const auto net = static_cast<std::uint16_t>(value.GetComponent(0) & 0xFFFF);
        if (net == 0) {  // a net of 0 also accepts short-DDP packets
          EmitOr(2);
          EmitIsAppleTalkShort();
        }
        EmitAppleTalkNet(net, offset == kAppleTalkDestNode ? kAppleTalkDestNet : kAppleTalkSrcNet);
      }
      if (!hasNet && !hasNode) EmitAnd(0);
      return;
    }
    case kMediaDECAddr:
      CompileAddressTest(value, offset);
      return;
    default: {
      const std::size_t countPos = BeginAnd();
      std::uint8_t count = 0;
      const int components = value.ComponentCount();
      const FilterFrameLayout& l = CurrentFilterLayout();
      const bool ringSource = value.TypeCode() == kMediaTokenAddr && offset == l.tokenSource;
      for (int i = 0; i < components && i < 8; ++i) {
        if (!value.IsComponentSpecified(i)) continue;
        const std::uint8_t mask = i == 0 && ringSource ? l.tokenSourceFirstMask : 0xFF;
        EmitCompare(static_cast<std::uint16_t>(offset + i), ComponentByte(value, i) & mask, mask);
        ++count;
      }
      PatchCount(countPos, count);
      return;
    }
  }
}

void FilterPack::CompileProtocolTest(const MediaSpec& protocol) {
  const FilterFrameLayout& l = CurrentFilterLayout();
  switch (protocol.TypeCode()) {
    case kMediaEtherProto:
      if (l.hasEtherTypeBranch) EmitAddress(protocol, l.typeOffset);
      return;
    case kMediaLsapProto:  // the value as DSAP or as SSAP
      EmitOr(2);
      EmitAddress(protocol, l.dsapOffset);
      EmitAddress(protocol, l.ssapOffset);
      return;
    case kMediaSnapProto:
      EmitAnd(3);
      EmitCompare(l.dsapOffset, 0xAA, 0xFF);
      EmitCompare(l.ssapOffset, 0xAA, 0xFF);
      EmitAddress(protocol, l.snapOffset);
      return;
    case kMediaTaxonProto:
      Put(kOpTaxon);
      Put(protocol.GetByte(0));
      Put(protocol.GetByte(1));
      return;
    default:
      return;
  }
}

void FilterPack::CompileFilter(const Filter& filter, FilterResultCode code) {
  const FilterFrameLayout& l = CurrentFilterLayout();
  EmitResult(code != 0 ? code : kFilterMatchAny);
  if (filter.excluded) EmitNot();

  const MediaSpec* first = filter.address1 ? filter.address1.get() : filter.address2.get();
  const bool addressClause = filter.useAddress && first && (filter.dir1To2 || filter.dir2To1);
  const bool protocolClause = filter.useProtocol && filter.protocol && HasProtocolTest(*filter.protocol);

  // Count the terms first, so that a filter with very many offset terms still gets a sound group.
  std::size_t terms = (addressClause ? 1 : 0) + (protocolClause ? 1 : 0);
  if (filter.useOffset) {
    for (const OFilter& term : filter.offsetTerms) terms += term.active ? 1 : 0;
  }
  if (filter.useErrors) terms += (filter.crcErrors ? 1 : 0) + (filter.sizeErrors ? 1 : 0);

  Group group(*this, kOpAnd, terms);

  if (addressClause) {
    group.Member();
    std::uint16_t source = 0, dest = 0;
    switch (first->TypeCode()) {
      case kMediaEtherAddr:
        source = l.etherSource, dest = l.etherDest;
        break;
      case kMediaATAddr:
        EmitAnd(2);
        EmitIsAppleTalkLong();
        source = kAppleTalkSrcNode, dest = kAppleTalkDestNode;
        break;
      case kMediaIPAddr:
        EmitAnd(2);
        EmitIsIp();
        source = l.ipSource, dest = l.ipDest;
        break;
      case kMediaDECAddr:
        EmitAnd(2);
        EmitIsDecnet();
        source = l.decnetSource, dest = l.decnetDest;
        break;
      case kMediaTokenAddr:
        source = l.tokenSource, dest = l.tokenDest;
        break;
      default:
        break;
    }
    const MediaSpec* a1 = filter.address1.get();
    const MediaSpec* a2 = filter.address2.get();
    const bool both = a1 && a2;
    if (filter.dir1To2 && filter.dir2To1) EmitOr(2);
    if (filter.dir1To2) {
      if (both) EmitAnd(2);
      if (a1) EmitAddress(*a1, source);
      if (a2) EmitAddress(*a2, dest);
    }
    if (filter.dir2To1) {
      if (both) EmitAnd(2);
      if (a2) EmitAddress(*a2, source);
      if (a1) EmitAddress(*a1, dest);
    }
  }

  if (protocolClause) {
    group.Member();
    CompileProtocolTest(*filter.protocol);
  }

  if (filter.useOffset) {
    for (const OFilter& term : filter.offsetTerms) {
      if (!term.active) continue;
      group.Member();
      // An offset at or above 0x8000 would read as an AppleTalk-relative offset: such a term
      // can never hold and is compiled to a test that fails.
      if (term.offset >= kAppleTalkRelative) {
        EmitReject();
      } else {
        EmitCompare(static_cast<std::uint16_t>(term.offset), term.value, term.mask);
      }
    }
  }

  // The status condition: error classes on Ethernet, MAC or LLC frames on Token Ring.
  if (filter.useErrors) {
    if (filter.crcErrors) {
      group.Member();
      Put(l.statusOps[0]);
    }
    if (filter.sizeErrors) {
      group.Member();
      Put(l.statusOps[1]);
    }
  }
}

void FiltDoc::CompileFilterSet(FilterPack& pack, const EnableFlag& flag) const {
  std::size_t excludedCount = 0, includedCount = 0;
  for (std::size_t i = 0; i < Count(); ++i) {
    const Filter& f = At(i);
    if (!flag.IsSet(f)) continue;
    ++(f.excluded ? excludedCount : includedCount);
  }
  if (excludedCount + includedCount == 0) {
    pack.EmitReject();
    return;
  }
  pack.EmitAnd(2);
  for (const bool excludedGroup : {true, false}) {
    const std::size_t members = excludedGroup ? excludedCount : includedCount;
    FilterPack::Group group(pack, excludedGroup ? kOpAnd : kOpOr, members == 0 ? 1 : members);
    if (members == 0) {  // an empty group lets everything through
      group.Member();
      pack.EmitAccept();
      continue;
    }
    for (std::size_t i = 0; i < Count(); ++i) {
      const Filter& f = At(i);
      if (!flag.IsSet(f) || f.excluded != excludedGroup) continue;
      group.Member();
      pack.CompileFilter(f, flag.ResultCode(f));
    }
  }
}

std::unique_ptr<FilterPack> FiltDoc::MakeCaptureFilterPack() const {
  auto pack = std::make_unique<FilterPack>();
  switch (FilterMode()) {
    case kFilterModeMatching:
      CompileFilterSet(*pack, EnableFlagObj());
      break;
    case kFilterModeExcluding:
      pack->EmitNot();
      CompileFilterSet(*pack, EnableFlagObj());
      break;
    default:  // capture everything (also for a mode the program does not know)
      pack->EmitAccept();
      break;
  }
  for (int i = 0; i < 4; ++i) pack->EmitEnd();
  pack->Prepare();  // the receive path evaluates the prepared form
  return pack;
}

}  // namespace zx
