#include "analyzer/shell/Workspace.h"

#include <array>
#include <utility>

#include "platform/ByteView.h"

namespace zx {
namespace {

// Control id of the window → the command that opens it again.
constexpr std::array<std::pair<int, int>, 13> kRestoreTable{{
    {1002, 1500},   // source statistics
    {1003, 1501},   // destination statistics
    {1004, 1502},   // dual statistics
    {1005, 1503},   // protocol statistics
    {1008, 1504},   // network statistics
    {1009, 1505},   // error statistics
    {1010, 1507},   // summary statistics
    {1013, 1506},   // size statistics
    {1017, 1508},   // history statistics
    {2100, 10004},  // capture window: bring it to the top
    {2104, 1006},   // log window
    {2600, 1082},   // name table
    {24000, 1202},  // filters
}};

}  // namespace

std::optional<int> RestoreCommandFor(int controlId) {
  for (const auto& [id, command] : kRestoreTable) {
    if (id == controlId) return command;
  }
  return std::nullopt;
}

std::vector<int> CommandsToPost(std::span<const std::uint8_t> blob) {
  const zw::ByteView view(blob.data(), blob.size());
  const std::size_t entries = blob.size() / 4;
  std::vector<int> commands;
  for (std::size_t i = entries; i-- > 0;) {
    const std::optional<std::uint32_t> id = view.LE32(i * 4);
    if (!id) continue;
    if (const std::optional<int> command = RestoreCommandFor(static_cast<int>(*id))) commands.push_back(*command);
  }
  return commands;
}

std::vector<std::uint8_t> WorkspaceBlob(std::span<const int> controlIds) {
  std::vector<std::uint8_t> blob;
  blob.reserve(controlIds.size() * 4);
  for (int id : controlIds) {
    const auto value = static_cast<std::uint32_t>(id);
    for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return blob;
}

}  // namespace zx
