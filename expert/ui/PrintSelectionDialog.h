#pragma once
// Printing the windows: the "Print" dialog over the open windows, the print run and the
// printer setup.

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "expert/shell/PrintModel.h"

class QPrinter;
class QWidget;

namespace tw::ui {

struct PrintCandidate {
  int code;         // the part code (1 main window, 3 station statistics, ...)
  QWidget* window;  // null when that window is not open
};

// Prints each image on a page of its own, placed as the settings say, with the header line
// (`header`) above it when the settings ask for one. `cancelled` is asked before each page.
// Returns the number of pages printed.
int PrintImages(QPrinter& printer, const std::vector<QImage>& images, const PrintSettings& settings, const QString& header,
                const std::function<bool()>& cancelled = {});

// How a print run went: pages printed, and the reason when printing failed (empty when it
// printed, was cancelled or had nothing to print).
struct PrintOutcome {
  int pages = 0;
  std::string failure;
  std::string notice;  // why nothing was printed, where that was no failure
};

// The "Print" dialog over the windows; prints the chosen ones to `printer`, or, when null, each
// to a job of its own on the system's default printer. With no printer installed the pages go
// to a PDF file that `choosePdf` names (a save dialog when empty; no file, no print).
PrintOutcome RunPrintSelection(QWidget* parent, PrintSettings& settings, const std::vector<PrintCandidate>& windows,
                               const QString& header, QPrinter* printer = nullptr,
                               const std::function<QString()>& choosePdf = {});
void ShowPrinterSetup(QWidget* parent, PrintSettings& settings);

class PrintSelectionDialog : public QDialog {
 public:
  PrintSelectionDialog(QWidget* parent, PrintSettings& settings, PrintSelectionModel& model);
  void SyncControls();

 private:
  PrintSettings& settings_;
  PrintSelectionModel& model_;
  std::function<void()> sync_;
};

}  // namespace tw::ui
