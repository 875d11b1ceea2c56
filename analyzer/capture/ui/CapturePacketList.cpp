#include "analyzer/capture/ui/CapturePacketList.h"

#include <QPointer>

#include "analyzer/capture/BasicPktList.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/ui/PacketListView.h"

namespace zx {

namespace {

CapturePacketListFactory& Factory() {
  static CapturePacketListFactory factory;
  return factory;
}

// The plain list and its table.
class PlainPacketList : public CapturePacketList {
 public:
  explicit PlainPacketList(zxCapDoc& doc)
      : list_(doc.Buffer(),
              [&doc] {
                doc.RestartAll(true);
                doc.ClearSummaryCache();
              }),
        view_(new PacketListView(list_, nullptr)),
        header_(view_->ColumnHeader()) {
    view_->selectionChanged = [this] {
      if (selectionChanged) selectionChanged();
    };
    view_->doubleClicked = [this] {
      if (doubleClicked) doubleClicked();
    };
  }
  ~PlainPacketList() override {
    // The capture window's layout usually deleted both already.
    delete view_.data();
    delete header_.data();
  }

  PktListPort& Port() override { return list_; }
  QHeaderView* Header() const override { return header_; }
  QAbstractItemView* View() const override { return view_; }
  void RowsAdded() override { view_->Model()->RowsAppended(); }
  void Repaint() override { view_->viewport()->update(); }
  void ScrollToEnd() override { view_->scrollToBottom(); }

 private:
  BasicPktList list_;
  QPointer<PacketListView> view_;
  QPointer<QHeaderView> header_;
};

}  // namespace

void SetCapturePacketListFactory(CapturePacketListFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<CapturePacketList> MakeCapturePacketList(zxCapDoc& doc) {
  if (Factory()) {
    if (std::unique_ptr<CapturePacketList> list = Factory()(doc)) return list;
  }
  return std::make_unique<PlainPacketList>(doc);
}

}  // namespace zx
