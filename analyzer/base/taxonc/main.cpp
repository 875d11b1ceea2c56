// taxonc: compiles the protocol tree sources into the C++ file that embeds the analyzer's
// TXNC/TXNN/TXND resources. Usage: taxonc <output.cpp> <source>...
// Writes the output only when it changes, so an unchanged tree does not rebuild the library, and
// then through a temporary of its own beside it, renamed into place once whole: a write cut short
// (a full disk, a build stopped) leaves the old output as it was and no temporary behind.

#include <fstream>
#include <iostream>
#include <sstream>

#include "analyzer/base/taxonc/TaxonCompiler.h"
#include "platform/AtomicFile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: taxonc <output.cpp> <source>...\n";
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> sources;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << argv[i] << ": cannot read\n";
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sources.emplace_back(argv[i], text.str());
  }
  zx::taxonc::TaxonResourceBytes resources;
  zx::taxonc::CompileStatus status = zx::taxonc::CompileTaxonSources(sources, resources);
  if (!status.ok) {
    std::cerr << status.error << "\n";
    return 1;
  }
  std::string cpp = zx::taxonc::EmitTaxonResourcesCpp(resources);
  {
    std::ifstream old(argv[1], std::ios::binary);
    std::ostringstream oldText;
    if (old) oldText << old.rdbuf();
    if (old && oldText.str() == cpp) return 0;
  }
  std::string error;
  if (!zw::WriteFileAtomically(argv[1], cpp, {}, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
