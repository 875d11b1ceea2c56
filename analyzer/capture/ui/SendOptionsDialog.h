#pragma once
// "Send Parameters": packets per burst and the delay between bursts, stored at OK when both are
// in range.
#include <QDialog>

#include "analyzer/capture/SendMgr.h"

class QSpinBox;

namespace zx {

class TSendOptionsDialog : public QDialog {
 public:
  explicit TSendOptionsDialog(QWidget* parent);
  QSpinBox* BurstEdit() const { return burst_; }
  QSpinBox* IntervalEdit() const { return interval_; }
  void CmOk();

 private:
  TSendOptionsModel model_;
  QSpinBox* burst_ = nullptr;
  QSpinBox* interval_ = nullptr;
};

}  // namespace zx
