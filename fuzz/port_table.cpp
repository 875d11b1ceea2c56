// The port description file iana.txt: CPortDescriptionTable::Load on fuzzed text. A table that
// loaded is saved and loaded again: the second load must give the same table.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "linkbench/PortDescriptionTable.h"
#include "platform/Utf8.h"

namespace {

// The limits count characters (the file's text is taken as UTF-8 or converted to it).
bool AtMostChars(const std::string& text, std::size_t limit) { return zw::Utf8Prefix(text, limit).size() == text.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zwl::CPortDescriptionTable table;
  std::istringstream in{std::string(zw::fuzz::AsText({data, size}))};
  const int added = table.Load(in);
  ZW_FUZZ_CHECK(added == table.Count());
  for (int i = 0; i < table.Count(); ++i) {
    const zwl::CPortDescription* record = table.At(i);
    ZW_FUZZ_CHECK(record != nullptr);
    ZW_FUZZ_CHECK(AtMostChars(record->shortName, zwl::kShortNameLimit));
    ZW_FUZZ_CHECK(AtMostChars(record->description, zwl::kDescriptionLimit));
    ZW_FUZZ_CHECK(table.Find(record->port, record->protocol) != nullptr);
  }
  const std::string text = table.ToFileText();
  zwl::CPortDescriptionTable again;
  std::istringstream saved(text);
  again.Load(saved);
  ZW_FUZZ_CHECK(again.ToFileText() == text);
  return 0;
}
