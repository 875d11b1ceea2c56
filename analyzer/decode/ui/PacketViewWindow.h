#pragma once
// TPacketView: the single-packet window. Its decode text window (PktWin, control 11) fills it
// down to a row of buttons: the summary button (2100) from the left, then "&Prev" (2103),
// "&Raw"/"&Decode" (2101) and "&Next" (2102) at the right. It answers Go To (1109), Go To Next
// Selected (1110), decode tracing (6367), Save Packet (1003), Select All/None and Copy (through
// its decode window), prints its decode text, keeps its placement under "Packet View
// Placement", and closes itself when its row leaves the list. GotoDlg is its "Go To" dialog.
#include <QDialog>
#include <QPointer>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/decode/DecodeWindows.h"

class QLineEdit;
class QPushButton;

namespace zx {

class PktWin;
class PktList;

class TPacketView : public LayoutDialog, public PacketViewUi, public CommandTarget {
 public:
  static constexpr int kResourceId = 2102;

  // Opens over `list`, hearing `captureWindow`'s row notices. The raw view follows DecodeRaw,
  // inverted when Ctrl is held now.
  TPacketView(PktList& list, TBroadcaster& captureWindow, QWidget* parent);
  ~TPacketView() override;

  PacketViewModel& Model() { return model_; }
  PktWin* DecodeWindow() const { return text_; }
  QPushButton* SummaryButton() const { return summary_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* PrevButton() const { return prev_; }
  QPushButton* RawButton() const { return raw_; }
  // Raises the window's frame and makes it the active child.
  void BringToTop();
  // The open windows, oldest first.
  static const std::vector<TPacketView*>& OpenWindows();

  // LayoutDialog.
  const char* GetPlacementName() const override { return "Packet View Placement"; }
  int GetPrintPageCount() override { return 1; }
  QWidget* GetPrintWindow(int page) override;

  // PacketViewUi.
  void SetCaption(const std::string& caption) override;
  void SetRawCaption(const std::string& caption) override;
  void SetSummary(const std::string& text, bool enabled) override;
  void CloseView() override;

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

  // The go-to dialog's run (tests replace it): the chosen row, or none.
  std::function<std::optional<std::uint32_t>(std::uint32_t proposed)> runGoto;
  // The file Save Packet writes to (tests replace the dialog): empty when the user cancelled.
  std::function<QString()> chooseSaveFile;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Place();
  void SavePacket();
  void BuildCommands();
  bool DoQuery(int id, CommandState& state);

  PktWin* text_ = nullptr;
  QPushButton* summary_ = nullptr;
  QPushButton* prev_ = nullptr;
  QPushButton* raw_ = nullptr;
  QPushButton* next_ = nullptr;
  PacketViewModel model_;
  CommandTable table_;
};

// "Go To": "&View packet number:" over the proposed row; OK only for a number from 1 to the row
// count (an entry outside keeps the dialog open with a note).
class GotoDlg : public QDialog {
 public:
  GotoDlg(const PacketViewModel& view, std::uint32_t proposedRow, QWidget* parent);
  QLineEdit* Entry() const { return entry_; }
  // The row chosen on OK.
  std::uint32_t ChosenRow() const { return chosen_; }
  void accept() override;

 private:
  const PacketViewModel& view_;
  QLineEdit* entry_;
  std::uint32_t chosen_ = 0;
};

}  // namespace zx
