#pragma once
// The main window's dialogs: printing and its settings, chart properties, system information,
// about, technical support, splash, and the error window of the program-wide exception handler.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "expert/MainShell.h"
#include "expert/PrintModel.h"

class QLabel;
class QPrinter;
class QWidget;

namespace tw::ui {

// ---- Printing ---------------------------------------------------------------------------------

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

// ---- Chart properties --------------------------------------------------------------------------

class ChartPropertiesDialog : public QDialog {
 public:
  ChartPropertiesDialog(QWidget* parent, ChartProperties& properties, std::function<void()> apply);
  ChartPropertiesModel& Model() { return model_; }
  // Shows the dialog modally; true when closed with OK.
  static bool Run(QWidget* parent, ChartProperties& properties, const std::function<void()>& apply);

 private:
  void FromControls();
  void ToControls();
  ChartProperties& properties_;
  ChartPropertiesModel model_;
  std::function<void()> apply_;
  std::function<void()> fromControls_;
  std::function<void()> toControls_;
};

// ---- System information, about, splash, errors -------------------------------------------------------

void ShowSystemInformation(QWidget* parent);
void ShowAbout(QWidget* parent);
void ShowTechnicalSupport(QWidget* parent);
// The splash window shown while the program starts.
std::unique_ptr<QWidget> MakeSplash();

// The error window; its answer: true = Continue, false = Abort.
bool ShowErrorInformation(QWidget* parent, const QString& first, const QString& second);

// The application with the program-wide exception handler: an exception that leaves an event
// handler shows the error window (Continue goes on, Abort ends the program).
class TracewiseApplication : public QApplication {
 public:
  TracewiseApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tw::ui
