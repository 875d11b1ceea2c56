#include "expert/ui/Windows.h"

#include <QLabel>
#include <QMessageBox>

namespace tw::ui {

bool RunPrintSelection(QWidget* parent, PrintSettings& settings, const std::vector<PrintCandidate>& windows) {
  (void)settings;
  (void)windows;
  QMessageBox::information(parent, "Tracewise", "Printing is not available yet.");
  return false;
}

void ShowPrinterSetup(QWidget* parent, PrintSettings& settings) {
  (void)settings;
  QMessageBox::information(parent, "Tracewise", "Printer setup is not available yet.");
}

bool ChartPropertiesDialog::Run(QWidget* parent, ChartProperties& properties, const std::function<void()>& apply) {
  (void)properties;
  (void)apply;
  QMessageBox::information(parent, "Tracewise", "Chart properties are not available yet.");
  return false;
}

void ShowSystemInformation(QWidget* parent) { QMessageBox::information(parent, "Tracewise", "Not available yet."); }
void ShowAbout(QWidget* parent) { QMessageBox::about(parent, "About Tracewise", "Tracewise"); }

std::unique_ptr<QWidget> MakeSplash() {
  auto w = std::make_unique<QLabel>("Tracewise");
  w->setWindowFlags(Qt::SplashScreen);
  return w;
}

bool TracewiseApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Tracewise", e.what());
  }
  return false;
}

}  // namespace tw::ui
