#include "analyzer/filters/FilterWindowHooks.h"

namespace zx {

FilterWindowHooks& FilterWindows() {
  static FilterWindowHooks hooks;
  return hooks;
}

}  // namespace zx
