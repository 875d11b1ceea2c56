#include "analyzer/decode/DecoderNames.h"

namespace zx {

const DecoderNames& DecoderNamesFor(const Edition& edition) {
  static constexpr DecoderNames kEther{"Ether Main", "Ether Dump", "Ether Generic", "Ether Send Main"};
  static constexpr DecoderNames kToken{"Token Main", "Token Dump", "Token Generic", "Token Send Main"};
  return edition.medium == Medium::TokenRing ? kToken : kEther;
}

}  // namespace zx
