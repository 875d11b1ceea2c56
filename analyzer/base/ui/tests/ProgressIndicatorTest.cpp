// The progress window: shown only after its delay (on a wrapping tick counter), the busy cursor
// restored in every case, the bar's range and the message line.

#include "analyzer/base/ui/ProgressIndicator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "analyzer/base/ProgressGate.h"
#include "analyzer/base/ui/tests/UiTestApp.h"

namespace zx {
namespace {

class ProgressIndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    SetTickClock([this] { return now; });
  }
  void TearDown() override {
    SetTickClock({});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  static bool BusyCursor() {
    return QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }
  std::uint32_t now = 1000;
};

TEST_F(ProgressIndicatorTest, AnOperationEndingBeforeTheDelayShowsNoWindow) {
  {
    ProgressIndicator progress("Loading...", 1000);
    EXPECT_TRUE(BusyCursor());
    for (std::uint32_t i = 0; i < 100; ++i) {
      now += 9;
      progress.Update(i, 100);
    }
    EXPECT_FALSE(progress.Shown());
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgressIndicatorTest, ShowsOnceTheDelayHasPassedAcrossTheWrap) {
  now = 0xFFFFFF00u;
  ProgressIndicator progress(nullptr, 0x200);
  now = 0x50;
  progress.Update(1, 10);
  EXPECT_FALSE(progress.Shown());
  now = 0x100;
  progress.Update(2, 10);
  ASSERT_TRUE(progress.Shown());
  QDialog* w = progress.Window();
  EXPECT_EQ(w->windowTitle(), "Progress");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->findChildren<QPushButton*>().isEmpty());
  // Without a message the window's own text stands and is taken as the message.
  EXPECT_EQ(w->findChild<QLabel*>()->text(), "Working...");
  EXPECT_EQ(progress.Message(), "Working...");
  const QProgressBar* bar = w->findChild<QProgressBar*>();
  EXPECT_EQ(bar->maximum(), 10);
  EXPECT_EQ(bar->value(), 2);
}

TEST_F(ProgressIndicatorTest, DelayZeroShowsAtTheFirstUpdateAndTotalZeroGivesAnEmptyRange) {
  ProgressIndicator progress("Initializing decoders...", 0);
  progress.Update(0, 0);
  ASSERT_TRUE(progress.Shown());
  EXPECT_EQ(progress.Window()->findChild<QLabel*>()->text(), "Initializing decoders...");
  const QProgressBar* bar = progress.Window()->findChild<QProgressBar*>();
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 0);
  progress.SetMessage("Reading names...");
  EXPECT_EQ(progress.Window()->findChild<QLabel*>()->text(), "Reading names...");
  // Totals beyond the bar's int range keep their proportion.
  progress.Update(0x80000000u, 0xFFFFFFFFu);
  EXPECT_NEAR(double(bar->value()) / bar->maximum(), 0.5, 1e-6);
}

TEST_F(ProgressIndicatorTest, NestedIndicatorsRestoreTheCursorInOrder) {
  auto outer = std::make_unique<ProgressIndicator>("outer", 1000);
  {
    ProgressIndicator inner("inner", 0);
    inner.Update(1, 2);
    EXPECT_TRUE(BusyCursor());
  }
  EXPECT_TRUE(BusyCursor());
  outer.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A progress interface with the shape of the file readers' one.
class SomeProgress {
 public:
  virtual ~SomeProgress() = default;
  virtual void Begin(std::string_view, std::uint32_t) {}
  virtual void SetPosition(std::uint32_t) {}
  virtual void End() {}
};

TEST_F(ProgressIndicatorTest, TheAdapterOpensAndClosesAnIndicator) {
  ProgressIndicatorAdapter<SomeProgress> adapter(0);
  SomeProgress& progress = adapter;
  progress.Begin("Reading file...", 1000);
  progress.SetPosition(250);
  ASSERT_NE(adapter.Current(), nullptr);
  EXPECT_EQ(adapter.Current()->Window()->findChild<QProgressBar*>()->value(), 250);
  EXPECT_EQ(adapter.Current()->Message(), "Reading file...");
  progress.End();
  EXPECT_EQ(adapter.Current(), nullptr);
  progress.SetPosition(300);  // after End: nothing to update
}

}  // namespace
}  // namespace zx
