#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterChoiceOperations(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
