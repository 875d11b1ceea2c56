// The framework's Qt About box: shown only when the program runs a QApplication (a headless host
// gets nothing and no wait), with the plug-in's caption and text and an OK button.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "plugins/framework/PlugInBase.h"
#include "plugins/framework/PlugInPresenter.h"
#include "platform/testing/QtTestApp.h"  // the font caches' leak suppressions


namespace zxp {
namespace {

TEST(QtPlugInPresenter, HeadlessHostShowsNothing) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  PlugInPresenter* presenter = CurrentPlugInPresenter();
  ASSERT_NE(presenter, nullptr);
  presenter->ShowAbout("Caption", "Text");  // would need a QApplication to show anything
}

TEST(QtPlugInPresenter, ShowsCaptionAndTextUntilOk) {
  int argc = 1;
  char name[] = "plugin_framework_ui_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  std::string title;
  std::string text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle().toStdString();
    text = box->text().toStdString();
    box->button(QMessageBox::Ok)->click();
  });
  CurrentPlugInPresenter()->ShowAbout("Duplicate Address Plug-In", "Detects and reports duplicate IP addresses.");
  EXPECT_EQ(title, "Duplicate Address Plug-In");
  EXPECT_EQ(text, "Detects and reports duplicate IP addresses.");
}

class NoPlugIn : public PlugInBase {
 public:
  NoPlugIn() : PlugInBase({}) {}
  void GetName(char* buffer) override { buffer[0] = '\0'; }
  std::uint16_t GetCaps() override { return 0; }
  std::uint16_t GetSupportedActions() override { return 0; }
  std::uint16_t GetDefaultActions() override { return 0; }
};

}  // namespace

PlugInBase& ThePlugIn() {
  static NoPlugIn instance;
  return instance;
}

}  // namespace zxp
