#pragma once
// The operation table is filled from a few sets, each defined beside its operations. A set adds
// its operations under their mnemonics; a mnemonic that is already present is refused, so the
// first registration of a mnemonic is the one that holds.
#include <memory>
#include <string_view>

#include "analyzer/decode/dcOp.h"

namespace zx {

class OperationRegistrar {
 public:
  // Adds `op` under the four characters of `mnemonic4` (exactly four; case matters). False (and
  // `op` dropped) when the mnemonic is already present or is not four characters long.
  bool Add(std::string_view mnemonic4, std::unique_ptr<dcOp> op);
};

void RegisterFieldOperations(OperationRegistrar& registrar);    // number, byte and string fields
void RegisterRecordOperations(OperationRegistrar& registrar);   // TIME DUMP FTPL PRV1-PRV8
void RegisterChecksumOperation(OperationRegistrar& registrar);  // CKSM
void RegisterControlOperations(OperationRegistrar& registrar);  // registers, tests, branches, loops
void RegisterChoiceOperations(OperationRegistrar& registrar);   // WHOA MARK
void RegisterAddressOperations(OperationRegistrar& registrar);  // addresses, protocols

}  // namespace zx
