#pragma once
// How a plug-in shows its standard About box: through a presenter. With the user interface built,
// the default presenter is a Qt message box owned by the active window, shown only when the
// program has a QApplication (a headless host shows nothing). Tests install a recording one.

#include <string_view>

namespace zxp {

class PlugInPresenter {
 public:
  virtual ~PlugInPresenter() = default;
  // A message box with an OK button; returns when the user closed it.
  virtual void ShowAbout(std::string_view caption, std::string_view text) = 0;
};

// Installs the presenter this library's plug-in uses (null: the default); returns the previous one.
PlugInPresenter* SetPlugInPresenter(PlugInPresenter* presenter);
// The presenter in use: the installed one, else the default; null when there is none.
PlugInPresenter* CurrentPlugInPresenter();
// Sets the default presenter; the user-interface part of the framework installs itself with it.
void SetDefaultPlugInPresenter(PlugInPresenter* presenter);

}  // namespace zxp
