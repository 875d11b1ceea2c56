#pragma once
// Where the vaned daemon listens, for the daemon and its clients alike.

#include <string>

namespace vane {

// The socket vaned listens on unless told otherwise: /run/vane.sock when it runs as root, the
// vane.sock of the user's runtime folder otherwise.
std::string DefaultSocketPath();

}  // namespace vane
