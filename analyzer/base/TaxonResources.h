#pragma once
// The protocol tree's three built-in resources: TXNC (the rules), TXNN (the names) and TXND (the
// descriptions). The build compiles them from data/protocols with taxonc and links the bytes into
// the shell library; InitTaxons reads them from here.

#include <cstdint>

#include "platform/ByteView.h"

namespace zx {

struct TaxonResources {
  zw::ByteView txnc;
  zw::ByteView txnn;
  zw::ByteView txnd;
};

// The resources built into the program (static storage, valid for the whole run).
TaxonResources BuiltInTaxonResources();

}  // namespace zx
