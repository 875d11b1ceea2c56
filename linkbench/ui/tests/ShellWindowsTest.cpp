// The splash, the About box and its hyperlinks, and the readme the ReadMe command opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/ShellWindows.h"
#include "platform/MessageBox.h"
#include "platform/testing/QtTestApp.h"

namespace zwl::ui {
namespace {

TEST(LinkbenchSplash, GoesAtTheFirstKeyOrClickOrAfterItsTimeAndOpensTheStartupToolOnce) {
  zw::test::QtTestApp();
  const struct {
    const char* name;
    int milliseconds;
    std::function<void(QWidget&)> end;
  } cases[] = {
      {"timer", 50, [](QWidget&) {}},
      {"key", 60000, [](QWidget& splash) { QTest::keyClick(&splash, Qt::Key_Space); }},
      {"click", 60000, [](QWidget& splash) { QTest::mouseClick(&splash, Qt::LeftButton); }},
  };
  for (const auto& c : cases) {
    int opened = 0;
    QPointer<SplashWindow> splash = new SplashWindow([&opened] { ++opened; }, c.milliseconds);
    splash->show();
    c.end(*splash);
    for (int waited = 0; waited < 3000 && (splash || opened == 0); waited += 10) QTest::qWait(10);
    EXPECT_TRUE(splash.isNull()) << c.name;
    EXPECT_EQ(opened, 1) << c.name;
  }
}

TEST(LinkbenchAbout, LinksOpenTurnVisitedOrSayWhyTheyCannotOpen) {
  zw::test::QtTestApp();
  zw::RecordingMessageSink messages;
  QStringList opened;
  bool works = true;
  AboutBox box(messages, nullptr, [&](const QString& url) {
    opened << url;
    return works;
  });
  EXPECT_EQ(box.windowTitle(), "About ZWLinkbench");
  LinkLabel* web = box.WebLink();
  LinkLabel* mail = box.MailLink();
  EXPECT_EQ(web->TextColour(), QColor(0, 0, 238));
  EXPECT_TRUE(web->font().underline());
  EXPECT_EQ(web->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(mail->toolTip(), "mailto:support@zwgroup.example");
  EXPECT_EQ(mail->text(), "support@zwgroup.example");

  QTest::mouseClick(web, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{"https://www.zwgroup.example/"});
  EXPECT_TRUE(web->Visited());
  EXPECT_EQ(web->TextColour(), QColor(85, 26, 139));
  EXPECT_TRUE(messages.shown().empty());

  works = false;
  QTest::mouseClick(mail, Qt::LeftButton);
  EXPECT_FALSE(mail->Visited());
  ASSERT_EQ(messages.shown().size(), 1u);
  EXPECT_EQ(messages.shown()[0].text,
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
}

TEST(LinkbenchReadMe, TheProgramHasItsReadmeBesideIt) {
  const std::filesystem::path readme = std::filesystem::path(ZW_PROGRAM_DIR) / "readme.txt";
  if (!std::filesystem::exists(std::filesystem::path(ZW_PROGRAM_DIR) / "zwlinkbench")) GTEST_SKIP() << "not built";
  ASSERT_TRUE(std::filesystem::is_regular_file(readme));
  EXPECT_GT(std::filesystem::file_size(readme), 100u);
}

}  // namespace
}  // namespace zwl::ui
