#pragma once
// One named IP address for the statistics tests: a global name table holding one entry with a
// colour of its own, gone again (colour included) with the object.
#include <string>
#include <string_view>

#include "analyzer/base/Prefs.h"
#include "analyzer/names/NameTable.h"
#include "analyzer/names/tests/NameTestSupport.h"

namespace zx::test {

class NamedAddress {
 public:
  NamedAddress(std::string name, std::string_view ip, ColorRef colour) : savedColour_(NmTab::ColorOfIndex(kIndex)) {
    NmTab::SetColorOfIndex(kIndex, colour);
    table_.Add(Entry(std::move(name), kMediaIPAddr, ip, kIndex));
    SetGlobalNameTable(&table_);
  }
  ~NamedAddress() {
    SetGlobalNameTable(nullptr);
    NmTab::SetColorOfIndex(kIndex, savedColour_);
  }
  NamedAddress(const NamedAddress&) = delete;
  NamedAddress& operator=(const NamedAddress&) = delete;

 private:
  static constexpr int kIndex = 15;
  ColorRef savedColour_;
  NmTab table_;
};

}  // namespace zx::test
