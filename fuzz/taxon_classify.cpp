// Classification of fuzzed frames with the built-in protocol tree: the program's tree through
// InitTaxons and GetPacketTaxonId (the receive path), and the Token Ring edition's rooting of the
// same resources. The deepest match is then looked up the way the windows do.

#include <array>
#include <cstddef>
#include <cstdint>

#include "analyzer/base/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

namespace {

const zx::TaxonTree& TokenRingTree() {
  static const zx::TaxonTree* tree = [] {
    auto* t = new zx::TaxonTree;
    ZW_FUZZ_CHECK(t->Load(zx::BuiltInTaxonResources(), zx::Medium::TokenRing));
    return t;
  }();
  return *tree;
}

void LookUp(zx::TaxonId id) {
  (void)zx::GetTaxonName(id);
  (void)zx::GetTaxonShortName(id);
  (void)zx::GetTaxonLongName(id);
  (void)zx::GetTaxonDescription(id);
  (void)zx::GetTaxonColor(id);
  (void)zx::GetTaxonParent(id);
  const std::array<zx::TaxonId, 3> list{2, 1, 0};
  ZW_FUZZ_CHECK(zx::FindTaxonAncestorIndex(id, list) >= 0 || id == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = zx::InitTaxons();
  ZW_FUZZ_CHECK(ready);

  const zx::TaxonId id = zx::GetPacketTaxonId(data, size);
  ZW_FUZZ_CHECK(id != 0);  // every frame reaches at least a root
  LookUp(id);

  const zx::TaxonId tr = TokenRingTree().Classify(zw::ByteView(data, size));
  zx::TaxonId scratch[2];
  ZW_FUZZ_CHECK(TokenRingTree().Chain(tr, scratch).size() <= zx::kMaxTaxonChain);
  return 0;
}
