#pragma once
// The progress window of a read: frames read, trace time, percent complete, and Stop (OK once
// the read is done). The read runs on the main thread; the window gets its events through
// Yield, at most every few milliseconds, so a million-frame trace reads at full speed while
// the window stays responsive.

#include <QDialog>
#include <QElapsedTimer>
#include <functional>

#include "expert/readers/ReadTraceFileModel.h"
#include "expert/readers/TraceReader.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tw::ui {

class ProgressWindow : public QDialog, public ReadProgressHost {
 public:
  explicit ProgressWindow(QWidget* parent = nullptr);

  void Show(ReadTraceFileModel& model) override;
  void Yield() override;
  void WaitForClose(ReadTraceFileModel& model) override;
  void Close() override;

  QPushButton* StopButton() const { return button_; }
  // Presses OK as soon as the read is done instead of showing the result for about 1.5 s.
  bool closeAtOnce = false;
  // Tests: called from every Yield that lets events run (with the frames read so far).
  std::function<void(int frames)> onYield;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Tick();
  void Paint();

  ReadTraceFileModel* model_ = nullptr;
  QLabel* frames_;
  QLabel* duration_;
  QLabel* percent_;
  QProgressBar* bar_;
  QPushButton* button_;
  QTimer* timer_;
  QElapsedTimer sinceEvents_;
  unsigned calls_ = 0;
};

}  // namespace tw::ui
