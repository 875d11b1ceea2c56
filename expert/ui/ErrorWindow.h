#pragma once
// The error window and the program-wide exception handler that shows it.

#include <QApplication>
#include <QString>

class QWidget;

namespace tw::ui {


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
