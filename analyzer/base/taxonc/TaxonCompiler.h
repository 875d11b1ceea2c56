#pragma once
// The protocol tree compiler: reads the readable tree source (data/protocols/*.taxa), checks it
// and turns it into the three built-in resources the analyzer loads at start-up: TXNC (the rules),
// TXNN (the names) and TXND (the descriptions). The build runs it through the taxonc tool; the
// tests call it directly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/TaxonId.h"

namespace zx::taxonc {

// One byte test of a rule: (frame[offset] AND mask) == value.
struct SourceTerm {
  std::uint16_t offset = 0;  // 0-2047
  std::uint8_t mask = 0xFF;
  std::uint8_t value = 0;
};

// All terms must hold.
struct SourceAlternative {
  std::vector<SourceTerm> terms;
};

// One node of the tree as the source describes it.
struct SourceRecord {
  TaxonId id = 0;
  TaxonId parent = 0;
  std::uint8_t colour = 0;  // 0-15; 0 = inherit
  std::string shortName, name, longName;
  std::string description;                     // empty: inherited from the nearest ancestor
  std::vector<SourceAlternative> alternatives;  // empty: the rule always matches
  std::string file;
  int line = 0;
};

// The three resources in their binary layouts.
struct TaxonResourceBytes {
  std::vector<std::uint8_t> txnc, txnn, txnd;
};

// The outcome of a compile step: ok, or an error "file:line: message".
struct CompileStatus {
  bool ok = true;
  std::string error;
};

// Parses one source text; records are appended to `out` in source order.
CompileStatus ParseTaxonSource(std::string_view text, std::string_view fileName, std::vector<SourceRecord>& out);

// Checks the whole tree: ids 1-65535 and unique, parents known and listed before their children,
// no cycle, at most 31 levels, roots 1 and 2 present at the top, text and rule sizes in range.
CompileStatus CheckTaxonTree(const std::vector<SourceRecord>& records);

// Builds the TXNC, TXNN and TXND bytes from checked records. Records with the same three names
// share one TXNN entry and records with the same description share one TXND entry; the shared
// entry's index is the smallest id among them.
TaxonResourceBytes BuildTaxonResources(const std::vector<SourceRecord>& records);

// Parses and checks several source texts (name, text) and builds the resources.
CompileStatus CompileTaxonSources(const std::vector<std::pair<std::string, std::string>>& sources,
                                  TaxonResourceBytes& out);

// A C++ source that defines the three resources as byte arrays (see TaxonResources.h).
std::string EmitTaxonResourcesCpp(const TaxonResourceBytes& resources);

}  // namespace zx::taxonc
