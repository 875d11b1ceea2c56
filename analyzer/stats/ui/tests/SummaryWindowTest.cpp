// The summary window and the HTML options dialog offscreen: the table grows a column per
// snapshot, the option list reaches the model; the dialog greys its controls while output is
// off and keeps itself open with the user's input when a check fails.
#include <gtest/gtest.h>

#include "analyzer/stats/ui/SummaryWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/OwnerDrawList.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

using zw::Q;

class SummaryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    PutPrefInt("Capture", "BufferSize", 256);
  }
};

TEST_F(SummaryWindowTest, TheTableFollowsSnapshotsAndTheDisplayOption) {
  NullCaptureDocUi ui;
  zxCapDoc doc(nullptr, ui);
  StartSummaryStats(doc);
  {
    TSummaryStatsView view(std::make_unique<TSummaryStatsModel>(doc), nullptr, {});
    view.show();
    EXPECT_EQ(view.windowTitle(), "Summary Statistics");
    EXPECT_EQ(view.property("controlId").toInt(), 1010);
    EXPECT_EQ(view.Header()->Items().Count(), 2);
    auto* list = static_cast<OwnerDrawListView*>(view.List());
    EXPECT_EQ(list->Rows()->rowCount(), 14);
    for (QPushButton* b : view.findChildren<QPushButton*>()) {
      if (b->text() == "&Snapshot") b->click();
    }
    EXPECT_EQ(GetSummarySnapshotCount(), 2);
    ASSERT_EQ(view.Header()->Items().Count(), 3);
    EXPECT_EQ(view.Header()->Items().Item(2)->title, "Snapshot 1");
    view.OptionList()->setCurrentIndex(kShowBytePercent);
    EXPECT_EQ(view.Model().Option(), kShowBytePercent);
    EXPECT_EQ(view.Model().Cell(4, 0), "Collected (/B)");
    QTest::qWait(30);
    EXPECT_GT(list->RowsPainted(), 0);
  }  // the window goes: its settings are stored
  EXPECT_EQ(GetPrefInt("SummaryStatistics", "Display Option", 0), kShowBytePercent);
  StopSummaryStats();
}

TEST_F(SummaryWindowTest, TheOptionsDialogGreysWhenOffAndStaysOpenOnAFailedCheck) {
  zw::test::TestFolder root;
  std::filesystem::create_directories(root.path() / "t");
  std::filesystem::create_directories(root.path() / "o");
  std::ofstream(root.path() / "t" / "a.htm") << "x";
  THtmlOptionsDialog dialog(nullptr);
  QStringList errors;
  dialog.showError = [&errors](const QString& m) { errors << m; };
  EXPECT_FALSE(dialog.OutputBox()->isChecked());
  EXPECT_FALSE(dialog.IntervalEdit()->isEnabled());
  EXPECT_FALSE(dialog.LogBox()->isEnabled());
  EXPECT_EQ(dialog.IntervalEdit()->text(), "60");
  dialog.OutputBox()->setChecked(true);
  EXPECT_TRUE(dialog.TemplateEdit()->isEnabled());
  dialog.TemplateEdit()->setText(QString::fromStdString((root.path() / "t").string()));
  dialog.OutputEdit()->setText(QString::fromStdString((root.path() / "t" / ".." / "t").string()));
  dialog.show();
  dialog.accept();
  EXPECT_EQ(errors, QStringList{QString::fromUtf8(kHtmlSameFolders.data(), qsizetype(kHtmlSameFolders.size()))});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(GetPrefInt("HtmlOutput", "OutputStats", 0), 0);
  dialog.OutputEdit()->setText(QString::fromStdString((root.path() / "o").string()));
  dialog.IntervalEdit()->setText("5");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(GetPrefInt("HtmlOutput", "OutputFreq", 0), 5);
  EXPECT_TRUE(HtmlOutputRunning());
  StopHtmlOutput();
}

// The message boxes of the statistics windows and of the HTML options carry the program's title,
// whatever the program file is called (they said "zx").
TEST_F(SummaryWindowTest, MessageBoxesAreCaptionedWithTheProgramsTitle) {
  const QString programFile = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName("zx");
  QStringList captions;
  // Notes the caption of the next message box and answers it with its default button.
  auto answerNextBox = [&captions] {
    QTimer::singleShot(0, [&captions] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
          captions << box->windowTitle();
          box->done(QMessageBox::No);
        }
      }
    });
  };
  for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
    SCOPED_TRACE(std::string(edition->productTitle));
    SelectEdition(*edition);
    captions.clear();
    // A failed check of the HTML options.
    THtmlOptionsDialog dialog(nullptr);
    dialog.OutputBox()->setChecked(true);
    dialog.TemplateEdit()->setText("/nonexistent/templates");
    dialog.OutputEdit()->setText("/nonexistent/templates");
    answerNextBox();
    dialog.accept();
    // The summary window's close question while HTML output is on.
    PutPrefInt("HtmlOutput", "OutputStats", 1);
    NullCaptureDocUi ui;
    zxCapDoc doc(nullptr, ui);
    {
      TSummaryStatsView view(std::make_unique<TSummaryStatsModel>(doc), nullptr, {});
      answerNextBox();
      EXPECT_FALSE(view.Model().CanClose());
    }
    PutPrefInt("HtmlOutput", "OutputStats", 0);
    EXPECT_EQ(captions, QStringList({Q(edition->productTitle), Q(edition->productTitle)}));
  }
  SelectEdition(EthernetEdition());
  QCoreApplication::setApplicationName(programFile);
}

}  // namespace
}  // namespace zx
