#pragma once
// The name a print job goes by, set before the print dialog opens: the printer object is shared
// by every window of a program, and the dialog offers a file name from what the previous job left
// on it. A job printed to a file leaves that file's path; the next job, of another window, would
// be offered the same file (and overwrite the earlier printout). Each job is named after its own
// window instead: the document name is the window's, and after a job that went to a file the file
// offered is the window's name with ".pdf" in the folder that job wrote to. After a job that went
// to a printer nothing is offered but the name (the dialog keeps the printer chosen).
//
// Header only: the programs that print link the print support; the rest of this module does not.
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QString>

namespace zw {

// The file offered for a job named `name` after a job that printed to `previousFile` (empty: the
// previous job went to a printer, nothing is offered). A path separator in the name (a window
// titled by its file) becomes a dash.
inline QString PrintFileFor(const QString& previousFile, QString name) {
  if (previousFile.isEmpty()) return {};
  name.replace(QLatin1Char('/'), QLatin1Char('-'));
  if (name.trimmed().isEmpty()) name = QStringLiteral("print");
  return QFileInfo(previousFile).dir().filePath(name + QStringLiteral(".pdf"));
}

// Names the job on `printer` after its window's `name` (see above). Call it right before the
// print dialog.
inline void NamePrintJob(QPrinter& printer, const QString& name) {
  printer.setDocName(name);
  const QString file = PrintFileFor(printer.outputFileName(), name);
  if (!file.isEmpty()) printer.setOutputFileName(file);
}

}  // namespace zw
