// The Ribbonview drawing.

#include "expert/ui/RibbonView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "expert/ui/ToolboxCharts.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

RibbonView::RibbonView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  resize(1280, 200);
}

void RibbonView::SetRibbon(const Ribbon* ribbon) {
  ribbon_ = ribbon;
  FitHeight();
  update();
}

void RibbonView::FitHeight() {
  // As high as its rows, and at least as high as the panel it is shown in: the drawing (and its
  // time axis) reaches the panel's bottom however few rows there are.
  const int panel = parentWidget() != nullptr ? parentWidget()->height() : 0;
  setFixedSize(1280, std::max({ribbon_ ? ribbon_->height : 0, 100, panel}));
}

bool RibbonView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    if (parentWidget() != nullptr) parentWidget()->installEventFilter(this);
    FitHeight();
  }
  return QWidget::event(event);
}

bool RibbonView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FitHeight();
  return false;
}

void RibbonView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Qt::white);
  p.setPen(Qt::blue);
  p.drawLine(40, 0, 40, height());
  if (!ribbon_) return;
  p.setFont(SmallFont());
  const QFontMetrics fm(p.font());
  const QRect visible = event->rect().adjusted(0, -14, 0, 14);
  // The time scale in the gaps: ticks from x 41, the running time at x 56, and where a long gap
  // breaks the scale a short dotted vertical line at x 64 with the whole gap below it.
  p.setPen(Qt::black);
  for (const RibbonTick& t : ribbon_->ticks) {
    if (t.y < visible.top() || t.y > visible.bottom()) continue;
    p.drawLine(41, t.y, t.major ? 50 : 45, t.y);
  }
  for (const RibbonLabel& l : ribbon_->labels) {
    if (l.y < visible.top() || l.y > visible.bottom()) continue;
    p.drawText(56, l.y + fm.ascent(), Q(l.text));
  }
  for (const RibbonBreak& b : ribbon_->breaks) {
    if (b.textY < visible.top() || b.y > visible.bottom()) continue;
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(64, b.y, 64, b.y + 20);
    p.setPen(Qt::black);
    p.drawText(56, b.textY + fm.ascent(), Q(b.text));
  }
  for (const RibbonRow& r : ribbon_->rows) {
    if (r.y < visible.top() || r.y > visible.bottom()) continue;
    const int L = r.arrowLength, y = r.y;
    const QColor colour = r.missing ? QColor(0xC0, 0xC0, 0xC0) : r.forward ? QColor(Qt::blue) : QColor(0, 128, 128);
    QPolygon arrow;
    if (r.forward)
      arrow << QPoint(42, y - 5) << QPoint(42 + L - 3, y - 5) << QPoint(42 + L, y) << QPoint(42 + L - 3, y + 6)
            << QPoint(42, y + 6);
    else
      arrow << QPoint(45, y - 5) << QPoint(45 + L - 3, y - 5) << QPoint(45 + L - 3, y + 6) << QPoint(45, y + 6)
            << QPoint(42, y);
    p.setPen(colour);
    p.setBrush(colour);
    p.drawPolygon(arrow);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    if (!r.number.empty()) p.drawText(1, y - 6 + fm.ascent(), Q(r.number));
    const QString summary = Q(r.summary);
    p.drawText(46 + L, y - 6 + fm.ascent(), summary);
    if (!r.notes.empty()) {
      p.setPen(Qt::red);
      p.drawText(46 + L + fm.horizontalAdvance(summary), y - 6 + fm.ascent(), Q(r.notes));
    }
  }
}

}  // namespace tw::ui
