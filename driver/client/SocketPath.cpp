#include "driver/client/SocketPath.h"

#include <unistd.h>

#include "platform/AppPaths.h"

namespace vane {

std::string DefaultSocketPath() {
  return ::geteuid() == 0 ? "/run/vane.sock" : (zw::RuntimeFolder() / "vane.sock").string();
}

}  // namespace vane
