#pragma once
// The Technical Support window.

class QWidget;

namespace tw::ui {

void ShowTechnicalSupport(QWidget* parent);

}  // namespace tw::ui
