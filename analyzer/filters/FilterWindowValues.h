#pragma once
// The texts and limits of the filter windows that differ between the editions, one table per
// edition, chosen by the current edition: the filter editor's status condition (error classes on
// Ethernet, MAC or LLC frames on Token Ring), its address and protocol kinds, the offset filter's
// range, the filter list's word for the condition and the select window's length range.

#include <cstdint>
#include <string_view>

#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"

namespace zx {

struct FilterWindowValues {
  // The filter editor's status condition: its check box and its two conditions.
  std::string_view statusFilterText;    // "&Error filter"
  std::string_view statusCondition1;    // "CRC && frame alignment errors"
  std::string_view statusCondition2;    // "Runt && oversize packets"
  std::string_view statusListWord;      // the filter list's word for it: "Error"
  // The station address kind, first in the address kind list.
  std::string_view stationKindText;     // "Ethernet"
  MediaSpecKind stationKind;
  bool etherTypeProtocols;              // "Ethernet Protocol" is a protocol kind
  // The offset filter: the largest offset and the characters of its number edits.
  std::uint32_t maxFrameOffset;
  int offsetEditLength;
  // The select window's length bounds: range, first values and characters.
  std::uint32_t minSelectLength, maxSelectLength;
  std::string_view selectLowText, selectHighText;
  std::size_t selectEditLength;
};

inline constexpr FilterWindowValues kEthernetFilterWindowValues{
    "&Error filter", "CRC && frame alignment errors", "Runt && oversize packets", "Error", "Ethernet",
    kMediaEtherAddr, true, 1518, 5, 14, 1518, "64", "1518", 5};  // five characters: "0x5EE" fits

inline constexpr FilterWindowValues kTokenRingFilterWindowValues{
    "MAC &control filter", "MAC control frames", "Non-MAC control frames", "MAC", "TokenRing",
    kMediaTokenAddr, false, 18000, 6, 18, 18000, "18", "1024", 6};

inline const FilterWindowValues& FilterWindowValuesFor(Medium medium) {
  return medium == Medium::TokenRing ? kTokenRingFilterWindowValues : kEthernetFilterWindowValues;
}
inline const FilterWindowValues& CurrentFilterWindowValues() { return FilterWindowValuesFor(CurrentEdition().medium); }

}  // namespace zx
