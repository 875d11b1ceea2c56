#include "analyzer/base/NeighbourServices.h"

namespace zx {

NeighbourServices& Neighbours() {
  static NeighbourServices services;
  return services;
}

}  // namespace zx
