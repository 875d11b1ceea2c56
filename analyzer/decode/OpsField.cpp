#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterFieldOperations(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
