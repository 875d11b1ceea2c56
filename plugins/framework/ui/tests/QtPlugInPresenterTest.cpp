// The framework's Qt About box: shown only when the program runs a QApplication (a headless host
// gets nothing and no wait), with the plug-in's caption and text and an OK button, wide enough
// for the title bar to show the whole caption beside its buttons.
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
  struct Case {
    const char* caption;
    const char* text;
  };
  // Texts shorter than their captions, as some plug-ins' are.
  const Case cases[] = {
      {"Duplicate Address Plug-In", "Detects and reports duplicate IP addresses."},
      {"About TCP-SYN Plug-In", "Monitors your network and warns\r\nof possible TCP-SYN attacks."},
      {"About Land Attack Plug-In", "Monitors your network and warns\r\nof possible Land attacks."},
  };
  const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::string title;
    std::string text;
    int width = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle().toStdString();
      text = box->text().toStdString();
      width = box->width();
      box->button(QMessageBox::Ok)->click();
    });
    CurrentPlugInPresenter()->ShowAbout(c.caption, c.text);
    EXPECT_EQ(title, c.caption);
    EXPECT_EQ(text, c.text);
    // The title bar holds the caption beside the window menu, the three buttons and the gaps.
    EXPECT_GE(width, titleFont.horizontalAdvance(QString::fromUtf8(c.caption)) + 8 * titleFont.height());
  }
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
