// The protocol tree compiler on fuzzed source text. Source that compiles gives resources that
// the analyzer's loader must accept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/taxonc/TaxonCompiler.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> sources{
      {"fuzz.taxa", std::string(zw::fuzz::AsText({data, size}))}};
  zx::taxonc::TaxonResourceBytes resources;
  const zx::taxonc::CompileStatus status = zx::taxonc::CompileTaxonSources(sources, resources);
  if (!status.ok) {
    ZW_FUZZ_CHECK(!status.error.empty());
    return 0;
  }
  (void)zx::taxonc::EmitTaxonResourcesCpp(resources);
  zx::TaxonTree tree;
  const bool loaded = tree.Load({zw::ByteView(resources.txnc.data(), resources.txnc.size()),
                                 zw::ByteView(resources.txnn.data(), resources.txnn.size()),
                                 zw::ByteView(resources.txnd.data(), resources.txnd.size())});
  if (!loaded) std::fprintf(stderr, "compiled tree refused: %s\n", tree.LoadError().c_str());
  ZW_FUZZ_CHECK(loaded);
  return 0;
}
