#pragma once
// A window's saved size, position and state (the Display key of the settings store), restored
// onto the screen it will show on: the main window and the analysis windows use these on show
// and close.

#include <string_view>

class QWidget;

namespace zw {
class SettingsStore;
}

namespace tw::ui {

// Applies the layout saved under `name`; nothing when there is none (the window keeps its own).
void RestoreWindowLayout(QWidget& window, const zw::SettingsStore& store, std::string_view name);
void SaveWindowLayout(const QWidget& window, zw::SettingsStore& store, std::string_view name);

}  // namespace tw::ui
