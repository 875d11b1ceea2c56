#include "analyzer/stats/ui/StatsSaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QString>

namespace zx {

std::optional<std::pair<std::filesystem::path, int>> AskStatsSavePath(QWidget* parent) {
  const QString text("Text (Tab delimited) (*.txt)"), csv("CSV (Comma delimited) (*.csv)");
  QString chosen = text;
  QString path = QFileDialog::getSaveFileName(parent, QString(), QString(), text + ";;" + csv, &chosen);
  if (path.isEmpty()) return std::nullopt;
  const int kind = chosen == csv ? 2 : 1;
  if (QFileInfo(path).suffix().isEmpty()) path += kind == 2 ? ".csv" : ".txt";
  return std::make_pair(std::filesystem::path(path.toStdString()), kind);
}

}  // namespace zx
