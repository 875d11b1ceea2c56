#include "analyzer/decode/OperationSets.h"

namespace zx {

void RegisterRecordOperations(OperationRegistrar& /*registrar*/) {}

}  // namespace zx
