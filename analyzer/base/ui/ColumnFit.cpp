#include "analyzer/base/ui/ColumnFit.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QTimer>
#include <QVariant>

#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/ui/ChildrenOfType.h"

namespace zx {
namespace {

constexpr const char* kRoomProperty = "columnRoom";
constexpr const char* kGivingSectionProperty = "columnRoomGiving";
constexpr const char* kGivingLeastProperty = "columnRoomGivingLeast";

// Lives as a child of the list it serves.
class ColumnFitter : public QObject {
 public:
  ColumnFitter(QHeaderView* header, QAbstractItemView* list) : QObject(list), header_(header), list_(list) {
    setObjectName(QStringLiteral("columnFitter"));
    list->viewport()->installEventFilter(this);
    // A scroll moves the painted cells: their tool tips are taken again from a whole paint.
    for (QScrollBar* bar : {list->horizontalScrollBar(), list->verticalScrollBar()}) {
      connect(bar, &QScrollBar::valueChanged, this, [this] {
        cells_.clear();
        PublishCut();
        if (list_ != nullptr) list_->viewport()->update();
      });
    }
    if (header == nullptr) return;
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
      // A column edge dragged with the mouse is the user's choice from now on.
      if (!applying_ && (QGuiApplication::mouseButtons() & Qt::LeftButton)) userSized_.insert(section);
    });
  }

  // A text `need` pixels wide was painted into `textRect` (list viewport coordinates).
  void Cut(const QRect& textRect, int need, const QString& text) {
    cells_.push_back({textRect, text});
    PublishCut();
    if (header_ == nullptr || textRect.width() <= 0) return;
    const QPoint global = list_->viewport()->mapToGlobal(QPoint(textRect.left() + textRect.width() / 2, 0));
    const int section = header_->logicalIndexAt(header_->viewport()->mapFromGlobal(global).x());
    if (section < 0 || userSized_.count(section) != 0) return;
    const int size = header_->sectionSize(section);
    const int wanted = std::min({size + need - textRect.width(), Widest(), std::max(size, Room(section))});
    int& w = wanted_[section];
    if (wanted <= std::max(w, size)) return;
    w = wanted;
    if (!scheduled_) {
      scheduled_ = true;
      QTimer::singleShot(0, this, [this] { Apply(); });
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type first: the events a viewport gets while its list is being destroyed are none of
    // these, and the list pointer is not touched then (its object is no longer a list).
    const QEvent::Type type = event->type();
    if (type != QEvent::Paint && type != QEvent::ToolTip && type != QEvent::Resize)
      return QObject::eventFilter(watched, event);
    if (list_ == nullptr || watched != list_->viewport()) return QObject::eventFilter(watched, event);
    switch (type) {
      case QEvent::Paint: {
        // The cells painted again are told again.
        const QRect painted = static_cast<QPaintEvent*>(event)->rect();
        std::erase_if(cells_, [&](const CutCell& c) { return c.rect.intersects(painted); });
        PublishCut();
        break;
      }
      case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
          if (it->rect.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), it->text, list_->viewport(), it->rect);
            return true;
          }
        }
        break;
      }
      case QEvent::Resize:
        if (KeepsInView()) QTimer::singleShot(0, this, [this] { GiveBack(); });
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  struct CutCell {
    QRect rect;
    QString text;
  };

  int Widest() const {
    const QScreen* screen = list_->screen();
    return screen != nullptr ? screen->availableGeometry().width() / 2 : 800;
  }

  bool KeepsInView() const {
    return list_ != nullptr && list_->property(kRoomProperty).toInt() != int(ColumnRoom::kScrollSideways);
  }

  // The widths of the columns other than `section`, a giving column counted at its least width
  // (the window widens it again to what the others leave).
  int OthersWidth(int section) const {
    const QVariant giving = list_->property(kGivingSectionProperty);
    const int givingSection = giving.isValid() ? giving.toInt() : -1;
    const int givingLeast = list_->property(kGivingLeastProperty).toInt();
    int others = 0;
    for (int i = 0; i < header_->count(); ++i) {
      if (i == section || header_->isSectionHidden(i)) continue;
      others += i == givingSection ? givingLeast : header_->sectionSize(i);
    }
    return others;
  }

  // How wide `section` may grow.
  int Room(int section) const {
    if (!KeepsInView()) return std::numeric_limits<int>::max();
    return list_->viewport()->width() - OthersWidth(section);
  }

  // A list made narrower: the columns grown to their text give back what no longer fits.
  void GiveBack() {
    if (header_ == nullptr || list_ == nullptr || !KeepsInView()) return;
    ResizeSections(first_, [this](int section, int size, int first) {
      return std::min(size, std::max(first, Room(section)));
    });
  }

  void Apply() {
    scheduled_ = false;
    if (header_ == nullptr || list_ == nullptr) return;
    // The room is taken again: the list may have changed its width since the paint.
    ResizeSections(wanted_, [this](int section, int size, int width) {
      const int grown = std::min(width, std::max(size, Room(section)));
      if (grown <= size) return size;
      first_.emplace(section, size);
      return grown;
    });
    wanted_.clear();
  }

  // Gives each section of `values` that the user has not sized the width `to(section, its
  // width, its value)`; lays the list out again when one changed.
  template <class To>
  void ResizeSections(const std::map<int, int>& values, To to) {
    bool changed = false;
    applying_ = true;
    for (const auto& [section, value] : values) {
      if (section >= header_->count() || userSized_.count(section) != 0) continue;
      const int size = header_->sectionSize(section);
      const int next = to(section, size, value);
      if (next != size) {
        header_->resizeSection(section, next);
        changed = true;
      }
    }
    applying_ = false;
    if (changed) Relayout();
  }

  void Relayout() {
    if (auto* area = dynamic_cast<TListLayoutWindow*>(list_->parentWidget())) {
      area->UpdateHorizontalExtent();
      area->Layout();
    }
    list_->doItemsLayout();
    list_->viewport()->update();
  }

  void PublishCut() {
    if (list_ == nullptr) return;
    QStringList texts;
    for (const CutCell& c : cells_) texts.push_back(c.text);
    list_->setProperty(kCutTextsProperty, texts);
  }

  QPointer<QHeaderView> header_;
  QPointer<QAbstractItemView> list_;
  std::map<int, int> wanted_;
  // The width each grown column had before it first grew.
  std::map<int, int> first_;
  std::set<int> userSized_;
  std::vector<CutCell> cells_;
  bool scheduled_ = false;
  bool applying_ = false;
};

ColumnFitter* FindFitter(QAbstractItemView* list) {
  return zw::ChildOfType<ColumnFitter>(*list, QString(), Qt::FindDirectChildrenOnly);
}

// The fitter of the list whose rows `painter` paints; a list joined to no header gets one that
// only keeps the cut texts. Null when the painter paints no list (printing).
ColumnFitter* FitterOf(QPainter& painter) {
  auto* viewport = dynamic_cast<QWidget*>(painter.device());
  auto* list = viewport != nullptr ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
  if (list == nullptr || list->viewport() != viewport) return nullptr;
  ColumnFitter* fitter = FindFitter(list);
  return fitter != nullptr ? fitter : new ColumnFitter(nullptr, list);
}

}  // namespace

void SetColumnRoom(QAbstractItemView* list, ColumnRoom room, int givingSection, int givingLeast) {
  if (list == nullptr) return;
  list->setProperty(kRoomProperty, int(room));
  list->setProperty(kGivingSectionProperty, givingSection);
  list->setProperty(kGivingLeastProperty, givingLeast);
}

void FitColumnsToText(QHeaderView* header, QAbstractItemView* list) {
  if (list == nullptr) return;
  delete FindFitter(list);
  new ColumnFitter(header, list);
}

QString FittedCellText(QPainter& painter, const QRect& textRect, const QString& text) {
  const QFontMetrics metrics = painter.fontMetrics();
  const int need = metrics.horizontalAdvance(text);
  if (need <= textRect.width()) return text;
  if (ColumnFitter* fitter = FitterOf(painter)) fitter->Cut(textRect, need, text);
  return metrics.elidedText(text, Qt::ElideRight, textRect.width());
}

}  // namespace zx
