#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterChecksumOperation(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
