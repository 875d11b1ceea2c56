#pragma once
// The System Information window.

class QWidget;

namespace tw::ui {

void ShowSystemInformation(QWidget* parent);

}  // namespace tw::ui
