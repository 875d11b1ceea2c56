#pragma once
// The packet list on screen: TPktListView paints the rows of a PktList in the columns of its
// TColumnHeader (the header items the list builds from the column table), each row's cells in
// the colours of the list's scheme over the striped background, cut with an ellipsis, with grid
// lines when they are on. It keeps nothing per row.
//
// DecodePacketList is what the capture window holds of it (CapturePacketList): the list, the
// header and the view, the column widths written back when the user drags a header divider, and
// the single-packet windows (TPacketView) opened over rows through the host the program gives.
#include <QPointer>
#include <functional>
#include <memory>

#include "analyzer/capture/ui/CapturePacketList.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "analyzer/widgets/ui/MyListBox.h"

namespace zx {

class TPacketView;

class TPktListView : public TMyListBox {
 public:
  TPktListView(PktList& list, TColumnHeader& header, QWidget* parent = nullptr);
  ~TPktListView() override;

  PktList& List() { return list_; }
  int RowWidth() const override;
  void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) override;
  // The list's rows changed as a whole / the columns changed.
  void RowsReset();
  void ColumnsChanged();

 private:
  PktList& list_;
  TColumnHeader& header_;
};

// What the single-packet windows need of the program: a child frame around a new window (with
// the icon and the placement name it gives), and bringing a window's frame to the top.
struct PacketViewHost {
  std::function<void(QWidget* window, int iconId, const char* placement)> addChild;
};

class DecodePacketList : public CapturePacketList {
 public:
  DecodePacketList(zxCapDoc& doc, PacketViewHost host);
  ~DecodePacketList() override;

  PktList& List() { return *list_; }
  TPktListView* ListView() const { return view_; }
  TColumnHeader* ColumnHeader() const { return header_; }

  PktListPort& Port() override { return *list_; }
  QHeaderView* Header() const override;
  QAbstractItemView* View() const override;
  void RowsAdded() override;
  void Repaint() override;
  void ScrollToEnd() override;
  void SetCaptureWindow(TBroadcaster* window) override { captureWindow_ = window; }
  bool PacketViewsAvailable() const override { return captureWindow_ != nullptr && static_cast<bool>(host_.addChild); }
  bool BringPacketViewToTop(std::uint32_t row) override;
  void OpenPacketView(std::uint32_t row) override;
  QWidget* PrintWindowForRow(std::uint32_t row) override;
  void EndPrintWindows() override;

 private:
  PacketViewHost host_;
  std::unique_ptr<TPacketView> printView_;  // the hidden window the packets print from
  QPointer<TColumnHeader> header_;
  std::unique_ptr<PktList> list_;
  QPointer<TPktListView> view_;
  TBroadcaster* captureWindow_ = nullptr;
};

}  // namespace zx
