#pragma once
// The main window's dialogs: printing and its settings, chart properties, system information,
// about, splash and the error window of the application-wide exception handler.

#include <QApplication>
#include <QDialog>
#include <memory>
#include <QString>
#include <functional>
#include <vector>

#include "expert/MainShell.h"

class QWidget;

namespace tw::ui {

// ---- Printing ---------------------------------------------------------------------------------

struct PrintCandidate {
  QWidget* window;
  QString title;
};

// The Print Selection dialog over the visible windows; prints the chosen ones. True when printed.
bool RunPrintSelection(QWidget* parent, PrintSettings& settings, const std::vector<PrintCandidate>& windows);
void ShowPrinterSetup(QWidget* parent, PrintSettings& settings);

// ---- Chart properties --------------------------------------------------------------------------

class ChartPropertiesDialog {
 public:
  // Shows the dialog; `apply` runs for each Apply. True when closed with OK (the settings changed).
  static bool Run(QWidget* parent, ChartProperties& properties, const std::function<void()>& apply);
};

// ---- System information, about, splash ----------------------------------------------------------

void ShowSystemInformation(QWidget* parent);
void ShowAbout(QWidget* parent);
// The splash window shown while the program starts.
std::unique_ptr<QWidget> MakeSplash();

// The application with the program-wide exception handler: an exception that leaves an event
// handler shows the error window (Continue goes on, Abort ends the program).
class TracewiseApplication : public QApplication {
 public:
  TracewiseApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tw::ui
