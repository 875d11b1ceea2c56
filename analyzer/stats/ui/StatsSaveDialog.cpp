#include "analyzer/stats/ui/StatsSaveDialog.h"

#include <QFileInfo>
#include <QString>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/FileDialogs.h"

namespace zx {

std::optional<std::pair<std::filesystem::path, int>> AskStatsSavePath(QWidget* parent) {
  FileDialogData request = MakeFileDialogData(FileChoice::ExportStats, CurrentEdition());
  if (!RunFileDialog(parent, request, true)) return std::nullopt;
  const int kind = request.filterIndex == 2 ? 2 : 1;
  QString path = QString::fromStdString(request.fileName);
  if (QFileInfo(path).suffix().isEmpty()) path += kind == 2 ? ".csv" : ".txt";
  return std::make_pair(std::filesystem::path(path.toStdString()), kind);
}

}  // namespace zx
