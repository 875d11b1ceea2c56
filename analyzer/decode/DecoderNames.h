#pragma once
// The entry decoders of an edition: "Ether Main", "Ether Dump", "Ether Generic" and
// "Ether Send Main" in the Ethernet edition, "Token ..." in the Token Ring edition.
#include <string_view>

#include "analyzer/base/Edition.h"

namespace zx {

struct DecoderNames {
  std::string_view main, dump, generic, sendMain;
};

const DecoderNames& DecoderNamesFor(const Edition& edition);

}  // namespace zx
