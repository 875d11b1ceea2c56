#pragma once

#include <cstdint>

namespace zx {

// Identifier of a protocol in the built-in protocol tree; 0 means "none". Packet records, filters
// and statistics carry it as this 16-bit number.
using TaxonId = std::uint16_t;

inline constexpr TaxonId kNoTaxon = 0;

}  // namespace zx
