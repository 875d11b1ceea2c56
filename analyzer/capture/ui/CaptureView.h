#pragma once
// zxCapView: the capture window. It lays out the statistics grid, the buffer gauge, the capture,
// send and Show Contents buttons, the stop-trigger note, the sent counter and the packet list
// under its column header; paints what its model (CaptureViewModel) computes, forwards its
// buttons, its 250 ms timer and the list's events to the model, and answers what the model asks
// of the window. The main window's parts it touches (caption, visibility, status gadgets, the
// application's closing flag) come through CaptureViewHost; its packet list comes from its host
// too, made for the document it shows.
#include <QColor>
#include <QString>
#include <functional>
#include <memory>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/ui/CapturePacketList.h"
#include "analyzer/base/ui/LayoutDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zx {

class TCaptureStatsGrid;
class TBitmapControl;
class TStaticNum;
class zxCapDoc;

// What the capture window needs of the main window and the application object.
struct CaptureViewHost {
  std::function<QWidget*()> mainWindow;                         // null: none
  std::function<void(int gadgetId, int image)> setGadgetImage;  // the status-bar mode gadgets
  std::function<bool()> appClosing;                             // the application's closing flag
  std::function<void(const std::string&)> setMainTitle;         // null: the main window's title
};

namespace detail {
// The packet list and the model, made before the dialog view that shows the model.
struct CaptureViewParts {
  CaptureViewParts(zxCapDoc& doc, std::unique_ptr<CapturePacketList> list, CaptureViewUi& ui);
  std::unique_ptr<CapturePacketList> list;
  std::unique_ptr<CaptureViewModel> model;
};
}  // namespace detail

class CaptureView : public CaptureViewUi, private detail::CaptureViewParts, public TDialogView {
 public:
  static constexpr int kTimerMs = 250;
  // The poll's interval while a capture is starting (PollSoon).
  static constexpr int kStartPollMs = 10;

  // `packetList` is the packet list made for `doc` (never null).
  CaptureView(zxCapDoc& doc, std::unique_ptr<CapturePacketList> packetList, QWidget* parent, CaptureViewHost host);
  ~CaptureView() override;

  // Null once the document has deleted it.
  CaptureViewModel* Model() const { return model.get(); }

  // The controls, for the frame and for tests.
  QPushButton* CaptureButton() const { return captureButton_; }
  QPushButton* SendButton() const { return sendButton_; }
  QPushButton* ShowContentsButton() const { return showContents_; }
  QLabel* StopTriggerNote() const { return stopTrigger_; }
  QLabel* SentLabel() const { return sentLabel_; }
  TStaticNum* SentNumber() const { return sentNumber_; }
  TBitmapControl* Picture() const { return picture_; }
  QProgressBar* GaugeBar() const { return gauge_; }
  QColor GaugeBarColor() const { return gaugeColor_; }
  TCaptureStatsGrid* Grid() const { return grid_; }
  CapturePacketList& PacketList() const { return *list; }
  // The packet list's context menu at a global point (its items are PacketContextMenu's).
  void ShowContextMenu(const QPoint& global);
  TListLayoutWindow* ListLayout() const { return layoutWindow_; }
  QTimer* Timer() const { return timer_; }

  // LayoutDialog.
  const char* GetPlacementName() const override { return "Main Window Placement"; }
  bool CanClose() override;
  bool IdleAction(long idleCount) override;
  // Printing: the selected packets, one after another, each as its single-packet window shows
  // it (the frame's Print command is enabled while packets are selected).
  int GetPrintPageCount() override;
  int BeginPrint() override;
  QWidget* GetPrintWindow(int page) override;
  void EndPrint() override;

  // CaptureViewUi.
  void RepaintGrid() override;
  void SetGauge(GaugeReading gauge) override;
  void SetGaugeText(const std::string& text) override;
  void SetGaugeTip(const std::string& text) override;
  void RepaintList() override;
  void ListRowsAdded() override;
  void ScrollListToEnd() override;
  void UpdateHorizontalExtent() override;
  void ApplyControls(const Controls& controls) override;
  void SetMainTitle(const std::string& title) override;
  void SetToolGadgetImage(int gadget, int image) override;
  bool MainWindowVisible() const override;
  void SetMainWindowVisible(bool visible) override;
  void CloseMainWindow() override;
  bool IsTopChild() const override;
  bool AppClosing() const override;
  int Ask(std::string_view text, unsigned flags) override;
  bool PacketViewsAvailable() const override { return list->PacketViewsAvailable(); }
  bool BringPacketViewToTop(std::uint32_t row) override { return list->BringPacketViewToTop(row); }
  void OpenPacketView(std::uint32_t row) override { list->OpenPacketView(row); }
  void ModelGone() override;
  void PollSoon() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceGauge();
  void FitGaugeText();
  void UpdateGaugeTip();
  QWidget* MainWindow() const;

  CaptureViewHost host_;
  TCaptureStatsGrid* grid_ = nullptr;
  QProgressBar* gauge_ = nullptr;
  QColor gaugeColor_;
  QString gaugeText_;  // the gauge's whole text (SetGaugeText)
  QString gaugeTip_;   // said in its tip besides (SetGaugeTip)
  QPushButton* captureButton_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* showContents_ = nullptr;
  QLabel* stopTrigger_ = nullptr;
  QTimer* startTimer_ = nullptr;  // PollSoon's
  QLabel* sentLabel_ = nullptr;
  TStaticNum* sentNumber_ = nullptr;
  TBitmapControl* picture_ = nullptr;
  TListLayoutWindow* layoutWindow_ = nullptr;
  QTimer* timer_ = nullptr;
  // Runs the next step of a catch-up as soon as the event loop has had its turn (interval 0).
  QTimer* catchUpTimer_ = nullptr;
  std::vector<std::uint32_t> printRows_;  // the selected rows while a print job runs
};

}  // namespace zx
