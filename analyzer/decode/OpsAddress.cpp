#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterAddressOperations(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
