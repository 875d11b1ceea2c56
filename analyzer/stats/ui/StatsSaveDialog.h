#pragma once
// The statistics windows' save dialog: a text (tab-separated) or CSV file.
#include <filesystem>
#include <optional>
#include <utility>

class QWidget;

namespace zx {

// The file chosen and its kind (1 text, 2 CSV), the kind's extension added when none was typed;
// nothing when the user cancels.
std::optional<std::pair<std::filesystem::path, int>> AskStatsSavePath(QWidget* parent);

}  // namespace zx
