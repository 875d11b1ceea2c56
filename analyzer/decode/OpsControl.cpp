#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterControlOperations(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
