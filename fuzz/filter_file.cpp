// The filter file: FiltDoc's reader on fuzzed file text. Whatever it reads is written again and
// read back: the second reading must give the same filters, so the written text is the same,
// and no filter read may have an empty name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/filters/FiltDoc.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string written;
  int count = 0;
  {
    zx::FiltDoc doc;
    doc.ReadFilters(text);
    ZW_FUZZ_CHECK(!doc.dirty);
    ZW_FUZZ_CHECK(doc.notifyChanges);
    for (std::size_t i = 0; i < doc.Count(); ++i) {
      ZW_FUZZ_CHECK(!doc.At(i).name.empty());
      ZW_FUZZ_CHECK(doc.At(i).id == static_cast<int>(i) + 1);
    }
    count = doc.CountFilters();
    doc.WriteFilters(written);
  }
  zx::FiltDoc again;
  again.ReadFilters(written);
  ZW_FUZZ_CHECK(again.CountFilters() == count);
  std::string rewritten;
  again.WriteFilters(rewritten);
  ZW_FUZZ_CHECK(rewritten == written);
  return 0;
}
