// The protocol tree loader: TaxonTree::Load on fuzzed TXNC, TXNN and TXND resources. The input
// is a medium byte and three length-prefixed parts (see InputSplitter); whatever follows is
// classified as frames. A tree that loads is walked through: every node's names, description,
// colour and ancestry, and classification of a few fixed frames and of the fuzzed ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Frames that reach the common roots: Ethernet type 2 (IPv4/TCP), 802.3 with LLC, Token Ring.
std::vector<std::vector<std::uint8_t>> FixedFrames() {
  std::vector<std::uint8_t> ip(60, 0);
  ip[12] = 0x08, ip[14] = 0x45, ip[23] = 6;
  std::vector<std::uint8_t> llc(60, 0);
  llc[13] = 46, llc[14] = 0xE0, llc[15] = 0xE0, llc[16] = 0x03;
  std::vector<std::uint8_t> tr(40, 0);
  tr[1] = 0x40;
  return {ip, llc, tr, {}, std::vector<std::uint8_t>(13, 0xFF)};
}

void Query(const zx::TaxonTree& tree, zx::TaxonId id) {
  zx::TaxonId scratch[2];
  auto chain = tree.Chain(id, scratch);
  ZW_FUZZ_CHECK(!chain.empty() && chain.size() <= zx::kMaxTaxonChain && chain.back() == 0);
  (void)tree.ShortName(id);
  (void)tree.Name(id);
  (void)tree.LongName(id);
  (void)tree.Description(id);
  (void)tree.Color(id);
  zx::TaxonId parent = 0;
  (void)tree.Parent(id, parent);
  std::uint16_t index = 0;
  (void)tree.NameIndex(id, index);
  (void)tree.DescIndex(id, index);
  const std::array<zx::TaxonId, 4> list{2, 1, 4, 0};
  (void)tree.AncestorIndex(id, list);
  (void)tree.InList(id, list);
  if (id != 0) ZW_FUZZ_CHECK(tree.IsA(id, id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zw::fuzz::InputSplitter input(data, size);
  const zx::Medium medium = (input.Byte() & 1) ? zx::Medium::TokenRing : zx::Medium::Ethernet;
  const auto txnc = input.Part();
  const auto txnn = input.Part();
  const auto txnd = input.Part();
  const auto frames = input.Rest();

  zx::TaxonTree tree;
  if (!tree.Load({zw::ByteView(txnc), zw::ByteView(txnn), zw::ByteView(txnd)}, medium)) {
    ZW_FUZZ_CHECK(!tree.Loaded() && !tree.LoadError().empty());
    return 0;
  }
  // Every node once, through the first-child and next-sibling links (a damaged tree must not
  // make this walk endless: the loader refuses cycles).
  std::vector<const zx::TaxonNode*> stack{tree.TreeTop()};
  std::size_t visited = 0;
  while (!stack.empty()) {
    const zx::TaxonNode* node = stack.back();
    stack.pop_back();
    for (; node; node = node->nextSibling) {
      ZW_FUZZ_CHECK(++visited <= 70000);
      Query(tree, node->id);
      if (node->firstChild) stack.push_back(node->firstChild);
    }
  }
  for (const auto& frame : FixedFrames()) Query(tree, tree.Classify(zw::ByteView(frame.data(), frame.size())));
  // The rest of the input as frames of up to 256 bytes.
  for (std::size_t at = 0; at < frames.size(); at += 256) {
    zw::ByteView frame(frames.data() + at, std::min<std::size_t>(256, frames.size() - at));
    Query(tree, tree.Classify(frame));
  }
  return 0;
}
