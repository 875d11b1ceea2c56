// Merging a downloaded list of assigned port numbers: ImportPortNumbers on fuzzed text, into an
// empty table and into one that already holds records (which the merge may change).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "linkbench/PortDescriptionTable.h"
#include "platform/Utf8.h"

namespace {

// The limits count characters (the list's text is taken as UTF-8 or converted to it).
bool AtMostChars(const std::string& text, std::size_t limit) { return zw::Utf8Prefix(text, limit).size() == text.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zw::fuzz::AsText({data, size});
  {
    zwl::CPortDescriptionTable table;
    const int merged = table.ImportPortNumbers(text);
    ZW_FUZZ_CHECK(merged >= 0);
    (void)table.ToFileText();
  }
  zwl::CPortDescriptionTable table;
  table.AddRecord(80, zwl::kProtocolTcp, "http", "World Wide Web HTTP");
  table.AddRecord(53, zwl::kProtocolBoth, "domain", "Domain Name Server");
  std::istringstream stream{std::string(text)};
  (void)table.ImportPortNumbers(stream);
  for (int i = 0; i < table.Count(); ++i) {
    const zwl::CPortDescription* record = table.At(i);
    ZW_FUZZ_CHECK(AtMostChars(record->shortName, zwl::kShortNameLimit));
    ZW_FUZZ_CHECK(AtMostChars(record->description, zwl::kDescriptionLimit));
  }
  return 0;
}
