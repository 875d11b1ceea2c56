// The capture window offscreen over a capture document whose board captures through the
// in-process driver: what it shows after its timer has polled (grid, gauge, rows, captions, the
// status gadget), the sent counter, the list's selection notice, closing that hides and shows the
// main window, and a document that goes first. The packet list is a small fake the window gets
// from its host (the decoding subsystem's tests show the window over the real list).
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/capture/tests/CaptureDocTestEnv.h"
#include "analyzer/capture/tests/FakePktList.h"
#include "analyzer/capture/ui/CaptureStatsGrid.h"
#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/capture/ui/tests/CaptureUiTestApp.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/ui/StaticNum.h"

namespace zx {
namespace {

// What the window holds of its list: the fake port, a bare list widget and header, and a count of
// what the window asks of it.
class FakeCapturePacketList : public CapturePacketList {
 public:
  explicit FakeCapturePacketList(CaptureBuffer& buffer)
      : port(buffer, {cmd::HideSelected, cmd::HideUnselected, cmd::UnhideAll, cmd::SelectRelated}) {}
  ~FakeCapturePacketList() override {
    // The capture window's layout usually deleted both already.
    delete view_.data();
    delete header_.data();
  }
  PktListPort& Port() override { return port; }
  QHeaderView* Header() const override { return header_; }
  QAbstractItemView* View() const override { return view_; }
  void RowsAdded() override { ++rowsAdded; }
  void Repaint() override {}
  void ScrollToEnd() override { ++scrolls; }

  test::FakePktList port;
  int rowsAdded = 0, scrolls = 0;

 private:
  QPointer<QHeaderView> header_ = new QHeaderView(Qt::Horizontal);
  QPointer<QListView> view_ = new QListView;
};

class CaptureViewTest : public ::testing::Test, protected test::CaptureDocTestEnv {
 protected:
  void SetUp() override {
    test::CaptureUiTestApp();
    SetUpDocument();
    main_ = std::make_unique<QWidget>();
    main_->show();
    CaptureViewHost host;
    host.mainWindow = [this] { return main_.get(); };
    host.setGadgetImage = [this](int id, int image) { gadgets_[id] = image; };
    host.appClosing = [this] { return closing_; };
    auto list = std::make_unique<FakeCapturePacketList>(doc->Buffer());
    list_ = list.get();
    view_ = std::make_unique<CaptureView>(*doc, std::move(list), nullptr, host);
    view_->show();
  }
  void TearDown() override {
    view_.reset();
    TearDownWorld();
    main_.reset();
  }

  // Lets the window's timer run until `done` or two seconds passed.
  template <class Done>
  void RunTimerUntil(Done done) {
    for (int i = 0; i < 40 && !done(); ++i) QTest::qWait(50);
  }

  std::unique_ptr<QWidget> main_;
  std::map<int, int> gadgets_;
  bool closing_ = false;
  FakeCapturePacketList* list_ = nullptr;  // the view's
  std::unique_ptr<CaptureView> view_;
};

TEST_F(CaptureViewTest, TheTimersPollShowsTheCountersAndRows) {
  EXPECT_EQ(main_->windowTitle().toStdString(), "CableVane - " + doc->Board()->Adapter().Description());
  EXPECT_EQ(view_->CaptureButton()->text().toStdString(), "Start &Capture");
  EXPECT_FALSE(view_->StopTriggerNote()->isVisibleTo(view_.get()));
  EXPECT_FALSE(view_->SentNumber()->isVisibleTo(view_.get()));
  EXPECT_TRUE(view_->SendButton()->isEnabled());  // the board has a send manager
  EXPECT_EQ(view_->SendButton()->text().toStdString(), "Initiate &Send");
  ASSERT_TRUE(view_->Timer()->isActive());
  EXPECT_EQ(view_->Timer()->interval(), 250);

  view_->CaptureButton()->click();
  ASSERT_TRUE(doc->IsCapturing());
  EXPECT_EQ(view_->CaptureButton()->text().toStdString(), "Stop &Capture");
  EXPECT_EQ(gadgets_[cmd::CaptureModeGadget], 1);
  WaitUntilReceiving();
  Indicate({60, 200, 1514, 61}, 4);
  RunTimerUntil([&] { return list_->port.RowCount() == 4; });
  ASSERT_EQ(list_->port.RowCount(), 4u);
  EXPECT_GT(list_->rowsAdded, 0);
  EXPECT_GT(list_->scrolls, 0);  // scrolling during capture is on

  const CaptureViewModel::Counters& c = view_->Model()->GridValues();
  EXPECT_EQ(c.received, 4u);
  EXPECT_EQ(c.filtered, 4u);
  EXPECT_EQ(c.processed, 4u);
  EXPECT_EQ(c.bytesUsed + c.bytesAvailable + 4 * 8, doc->Buffer().Size());
  const std::uint32_t shown[] = {c.received, c.filtered, c.processed, c.bytesAvailable, c.bytesUsed};
  for (int row = 0; row < TCaptureStatsGrid::kRows; ++row) {
    EXPECT_EQ(view_->Grid()->CellText(row, 0), TCaptureStatsGrid::RowLabel(row));
    EXPECT_EQ(view_->Grid()->CellText(row, 1), FormatNumberUInt64(shown[row])) << row;
  }
  EXPECT_EQ(view_->GaugeBar()->value(), view_->Model()->Gauge().value);
  EXPECT_EQ(view_->GaugeBarColor(), QColor(0, 0, 255));
  EXPECT_EQ(list_->port.GetRowPacket(2)->length, 1518u);

  view_->CaptureButton()->click();
  EXPECT_FALSE(doc->IsCapturing());
  EXPECT_EQ(view_->CaptureButton()->text().toStdString(), "Start &Capture");
  EXPECT_EQ(gadgets_[cmd::CaptureModeGadget], 0);
}

// A processor that only counts what it is fed.
class Counting : public PktProc {
 public:
  using PktProc::PktProc;
  void ProcessPacket(Packet&) override { ++fed; }
  int fed = 0;
};

bool InputAlwaysWaiting() { return true; }

TEST_F(CaptureViewTest, ACatchUpGoesOnBetweenTicksOneSliceAtATime) {
  view_->CaptureButton()->click();
  WaitUntilReceiving();
  std::vector<std::size_t> sizes(40, 60);
  Indicate(sizes, 40);
  RunTimerUntil([&] { return list_->port.RowCount() == 40; });
  ASSERT_EQ(list_->port.RowCount(), 40u);

  // Input waits after every packet, so each slice feeds one packet; the slices follow one
  // another as soon as the event loop has had its turn, not once a poll.
  const InputPendingHook previous = SetInputPendingHook(&InputAlwaysWaiting);
  int ticks = 0;
  QObject::connect(view_->Timer(), &QTimer::timeout, [&] { ++ticks; });
  Counting late(doc.get());
  RunTimerUntil([&] { return doc->IsActive(&late); });
  SetInputPendingHook(previous);
  EXPECT_TRUE(doc->IsActive(&late));
  EXPECT_EQ(late.fed, 40);
  EXPECT_LT(ticks, 10) << "the catch-up went no faster than the poll";
  view_->CaptureButton()->click();
}

TEST_F(CaptureViewTest, GridLabelsAndGaugeColours) {
  const char* labels[] = {
      "Packets received:", "Packets filtered:", "Packets processed:", "Bytes available:", "Bytes used:"};
  for (int row = 0; row < 5; ++row) EXPECT_STREQ(TCaptureStatsGrid::RowLabel(row), labels[row]);
  struct Case {
    GaugeReading reading;
    QColor color;
  };
  for (const Case& c :
       {Case{{800, GaugeColor::Orange}, QColor(255, 128, 0)}, Case{{910, GaugeColor::Red}, QColor(255, 0, 0)}}) {
    view_->SetGauge(c.reading);
    EXPECT_EQ(view_->GaugeBar()->value(), c.reading.value);
    EXPECT_EQ(view_->GaugeBar()->palette().color(QPalette::Highlight), c.color);
  }
}

TEST_F(CaptureViewTest, SentCounterAppearsWithTheFirstSentPacket) {
  doc->NotifyViews(kCapSentChanged, 3);
  EXPECT_TRUE(view_->SentLabel()->isVisibleTo(view_.get()));
  EXPECT_TRUE(view_->SentNumber()->isVisibleTo(view_.get()));
  EXPECT_EQ(view_->SentNumber()->Text(), "3");
  doc->NotifyViews(kCapSentChanged, 0);
  EXPECT_FALSE(view_->SentLabel()->isVisibleTo(view_.get()));
}

TEST_F(CaptureViewTest, TheListsSelectionNoticeAndHidingReachTheModel) {
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(doc->Buffer().AppendLoaded(PacketRecord{0, 64, 0, 0, 0, 0}, test::Bytes(60, 0)));
  doc->AddLoaded(3, 3 * 64, 3 * 64);
  doc->NotifyViews(kCapPacketsAdded, 0);
  ASSERT_EQ(list_->port.RowCount(), 3u);
  EXPECT_EQ(list_->rowsAdded, 1);  // one notice for the three rows
  EXPECT_TRUE(view_->Model()->GetScrollDuringCapture());
  list_->port.selected = {1};
  list_->selectionChanged();
  EXPECT_FALSE(view_->Model()->GetScrollDuringCapture());  // selecting stops the scrolling
  // Hiding through the command reaches the list: the two other rows stay.
  ASSERT_TRUE(view_->Model()->DoCommand(cmd::HideSelected));
  EXPECT_EQ(list_->port.RowCount(), 2u);
  EXPECT_EQ(list_->port.HiddenCount(), 1u);
  // The list's widgets sit in the window's list layout.
  EXPECT_EQ(list_->View()->parentWidget(), view_->ListLayout());
  EXPECT_EQ(list_->Header()->parentWidget(), view_->ListLayout());
}

// "Stop trigger active" and the sent count sit between the counters and the buttons at every
// width the window can take (they were painted over the counters), and so does its picture.
TEST_F(CaptureViewTest, TheNotesBesideTheCountersNeverCoverThemOrTheButtons) {
  StopTriggerPtr()->FilterTrigger = true;
  doc->NotifyViews(kCapTriggersChanged, 0);
  doc->NotifyViews(kCapSentChanged, 3);
  ASSERT_TRUE(view_->StopTriggerNote()->isVisibleTo(view_.get()));
  ASSERT_TRUE(view_->SentNumber()->isVisibleTo(view_.get()));
  for (const int width : {view_->minimumWidth(), 520, 700, 1200}) {
    SCOPED_TRACE(width);
    view_->resize(width, 340);
    QTest::qWait(20);
    for (QWidget* note : {static_cast<QWidget*>(view_->StopTriggerNote()), static_cast<QWidget*>(view_->SentLabel()),
                          static_cast<QWidget*>(view_->SentNumber()), static_cast<QWidget*>(view_->Picture())}) {
      EXPECT_GT(note->geometry().left(), view_->Grid()->geometry().right());
      EXPECT_LT(note->geometry().right(), view_->CaptureButton()->geometry().left());
    }
    // The window's picture (control 111) lies below the notes and above the gauge.
    EXPECT_EQ(ControlIdOf(view_->Picture()), 111);
    EXPECT_TRUE(view_->Picture()->isVisibleTo(view_.get()));
    EXPECT_GT(view_->Picture()->geometry().top(), view_->SentNumber()->geometry().bottom());
    EXPECT_LT(view_->Picture()->geometry().bottom(), view_->GaugeBar()->geometry().top());
  }
  // It shows its picture: the stations' colour is there, white is the button face's.
  const QImage shot = view_->grab(view_->Picture()->geometry()).toImage();
  int stations = 0, white = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      stations += shot.pixelColor(x, y) == QColor(0, 128, 128) ? 1 : 0;
      white += shot.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
    }
  }
  EXPECT_GT(stations, 50);
  EXPECT_EQ(white, 0);
  StopTriggerPtr()->FilterTrigger = false;
}

// "Hiding" the main window minimises it: the program keeps its place in the desktop's task list
// (it has no system-tray icon to come back from).
TEST_F(CaptureViewTest, ClosingHidesThenShowsTheMainWindow) {
  EXPECT_FALSE(view_->CanClose());
  EXPECT_TRUE(main_->isMinimized());
  EXPECT_FALSE(main_->isHidden()) << "a hidden window could not be brought back";
  CommandState hide;
  view_->Model()->QueryCommand(cmd::HideMainWindow, hide);
  EXPECT_EQ(hide.text, "Show Main &Window");
  EXPECT_FALSE(view_->CanClose());
  EXPECT_TRUE(main_->isVisible());
  EXPECT_FALSE(main_->isMinimized());
  closing_ = true;
  EXPECT_TRUE(view_->CanClose());
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(CaptureViewTest, ADocumentThatGoesFirstTakesTheModelAlong) {
  doc.reset();
  EXPECT_EQ(view_->Model(), nullptr);
  EXPECT_FALSE(view_->Timer()->isActive());
  EXPECT_TRUE(view_->CanClose());
  QTest::qWait(300);  // no poll reaches the deleted document
}

}  // namespace
}  // namespace zx
