#pragma once
// Message boxes of Tracewise's windows: the platform's message interface shown as QMessageBox.

#include "platform/MessageBox.h"

class QWidget;

namespace tw::ui {

class QtMessages : public zw::MessageSink {
 public:
  explicit QtMessages(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;

 private:
  QWidget* owner_;
};

}  // namespace tw::ui
