#include "analyzer/base/ui/ColumnFit.h"

#include <algorithm>
#include <map>
#include <set>

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>

#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/ui/ChildrenOfType.h"

namespace zx {
namespace {

// Lives as a child of the list it serves.
class ColumnFitter : public QObject {
 public:
  ColumnFitter(QHeaderView* header, QAbstractItemView* list) : QObject(list), header_(header), list_(list) {
    setObjectName(QStringLiteral("columnFitter"));
    list->viewport()->installEventFilter(this);
    if (header == nullptr) return;
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
      // A column edge dragged with the mouse is the user's choice from now on.
      if (!applying_ && (QGuiApplication::mouseButtons() & Qt::LeftButton)) userSized_.insert(section);
    });
  }

  // A text `need` pixels wide was painted into `textRect` (list viewport coordinates).
  void Cut(const QRect& textRect, int need, const QString& text) {
    cut_.push_back(text);
    list_->setProperty(kCutTextsProperty, cut_);
    if (header_ == nullptr || textRect.width() <= 0) return;
    const QPoint global = list_->viewport()->mapToGlobal(QPoint(textRect.left() + textRect.width() / 2, 0));
    const int section = header_->logicalIndexAt(header_->viewport()->mapFromGlobal(global).x());
    if (section < 0 || userSized_.count(section) != 0) return;
    const int wanted = std::min(header_->sectionSize(section) + need - textRect.width(), Widest());
    int& w = wanted_[section];
    if (wanted <= w) return;
    w = wanted;
    if (!scheduled_) {
      scheduled_ = true;
      QTimer::singleShot(0, this, [this] { Apply(); });
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && list_ != nullptr && watched == list_->viewport()) {
      cut_.clear();
      list_->setProperty(kCutTextsProperty, cut_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int Widest() const {
    const QScreen* screen = list_->screen();
    return screen != nullptr ? screen->availableGeometry().width() / 2 : 800;
  }

  void Apply() {
    scheduled_ = false;
    if (header_ == nullptr || list_ == nullptr) return;
    bool changed = false;
    applying_ = true;
    for (const auto& [section, width] : wanted_) {
      if (section < header_->count() && userSized_.count(section) == 0 && width > header_->sectionSize(section)) {
        header_->resizeSection(section, width);
        changed = true;
      }
    }
    applying_ = false;
    wanted_.clear();
    if (!changed) return;
    if (auto* area = dynamic_cast<TListLayoutWindow*>(list_->parentWidget())) {
      area->UpdateHorizontalExtent();
      area->Layout();
    }
    list_->doItemsLayout();
    list_->viewport()->update();
  }

  QPointer<QHeaderView> header_;
  QPointer<QAbstractItemView> list_;
  std::map<int, int> wanted_;
  std::set<int> userSized_;
  QStringList cut_;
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
