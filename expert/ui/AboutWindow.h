#pragma once
// The About box and the splash window.

#include <memory>

class QWidget;

namespace tw::ui {

void ShowAbout(QWidget* parent);
// The splash window shown while the program starts.
std::unique_ptr<QWidget> MakeSplash();

}  // namespace tw::ui
