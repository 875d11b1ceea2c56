#pragma once
// "Capture Buffer Options" and "Network Speed": the Qt halves of the two capture option models.
// The buffer dialog stores its own values at OK; the speed dialog returns the speed and the
// application's command writes it.
#include <QDialog>
#include <optional>

#include "analyzer/capture/CaptureOptions.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zx {

class TCaptureOptionsDialog : public QDialog {
 public:
  explicit TCaptureOptionsDialog(QWidget* parent, long long physicalMemoryKB = PhysicalMemoryKB());

  TCaptureOptionsModel& Model() { return model_; }
  // OK: the model's checks (the range message, then the focus on the edit) and its resize
  // question; closes only when the model says so.
  void CmOk();

 private:
  void ReadControls();
  void UpdateControls();
  void CmSetFile();

  TCaptureOptionsModel model_;
  QRadioButton *stop_ = nullptr, *continuous_ = nullptr, *discard_ = nullptr, *store_ = nullptr;
  QGroupBox* fullGroup_ = nullptr;
  QLabel *fileLabel_ = nullptr, *fileName_ = nullptr, *stopWhen_ = nullptr, *megabytes_ = nullptr;
  QPushButton* setFile_ = nullptr;
  QSpinBox* maxFile_ = nullptr;
  QCheckBox* slicing_ = nullptr;
  QSpinBox* slice_ = nullptr;
  QLineEdit* buffer_ = nullptr;
};

class TNetworkSpeedDialog : public QDialog {
 public:
  TNetworkSpeedDialog(QWidget* parent, int kbits);

  // After OK: the chosen speed in kbit/s.
  int Speed() const { return speed_; }
  TNetworkSpeedModel& Model() { return model_; }
  void CmOk();

 private:
  void UpdateOtherControls(bool focus);

  TNetworkSpeedModel model_;
  int speed_ = 0;
  QRadioButton* radios_[4] = {};
  QSpinBox* other_ = nullptr;
};

}  // namespace zx
