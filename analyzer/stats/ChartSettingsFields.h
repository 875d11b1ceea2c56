#pragma once
// The stored form of a chart window's settings record: its byte options and colours, each under
// its own name in the record's preferences section. A record lists its fields once; loading and
// saving walk that list, and a record checks its own ranges after loading.
#include <cstdint>
#include <span>

#include "analyzer/base/Prefs.h"

namespace zx {

template <class Record>
struct ChartByteField {
  const char* name;
  std::uint8_t Record::*member;
};

template <class Record>
struct ChartColorField {
  const char* name;
  ColorRef Record::*member;
};

// Each field from the section, the defaults' value where none is stored (a stored number keeps
// its low byte, as the record holds it).
template <class Record>
Record LoadChartFields(const char* section, std::span<const ChartByteField<Record>> bytes,
                       std::span<const ChartColorField<Record>> colors) {
  const Record defaults;
  Record r;
  for (const auto& f : bytes)
    r.*f.member = static_cast<std::uint8_t>(GetPrefInt(section, f.name, defaults.*f.member));
  for (const auto& f : colors) r.*f.member = GetPrefColor(section, f.name, defaults.*f.member);
  return r;
}

template <class Record>
void SaveChartFields(const char* section, const Record& v, std::span<const ChartByteField<Record>> bytes,
                     std::span<const ChartColorField<Record>> colors) {
  for (const auto& f : bytes) PutPrefInt(section, f.name, v.*f.member);
  for (const auto& f : colors) PutPrefColor(section, f.name, v.*f.member);
}

}  // namespace zx
