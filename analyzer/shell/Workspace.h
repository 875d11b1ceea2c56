#pragma once
// The workspace's list of open windows: at exit the control id of every child window, from the
// active one down the window order, is kept as a binary settings value (RestoreWindowsData, four
// little-endian bytes per id); at the next start each id that names a window the program can
// reopen becomes the command that opens it, and the commands are posted in reverse order so that
// the window that was active last opens last and ends on top.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zx {

// The command that reopens the window with this control id; none for a window that is not
// reopened.
std::optional<int> RestoreCommandFor(int controlId);

// The commands to post for a stored list, last entry first; unknown ids are skipped and a size
// that is not a multiple of 4 is cut down to one.
std::vector<int> CommandsToPost(std::span<const std::uint8_t> blob);

// The stored form of a list of control ids.
std::vector<std::uint8_t> WorkspaceBlob(std::span<const int> controlIds);

}  // namespace zx
