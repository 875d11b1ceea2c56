#include "analyzer/base/ui/StaticNum.h"

#include <utility>

#include <QPaintEvent>
#include <QPainter>

#include "analyzer/base/GridGeometry.h"

namespace zx {

TStaticNum::TStaticNum(QWidget* parent, std::optional<std::string> format) : QLabel(parent), format_(std::move(format)) {}

void TStaticNum::SetValue(std::uint32_t v) {
  value_ = v;
  isDouble_ = false;
  Changed();
}

void TStaticNum::SetDouble(double v) {
  doubleValue_ = v;
  isDouble_ = true;
  Changed();
}

void TStaticNum::GetValue(std::uint32_t* out) const {
  if (out != nullptr) *out = value_;
}

void TStaticNum::GetDouble(double* out) const {
  if (out != nullptr) *out = doubleValue_;
}

void TStaticNum::Changed() {
  if (repaintPending_) return;
  repaintPending_ = true;
  RequestRepaint();
}

void TStaticNum::RequestRepaint() { update(); }

std::string TStaticNum::Text() const { return StaticNumText(isDouble_, value_, doubleValue_, format_); }

void TStaticNum::paintEvent(QPaintEvent* /*event*/) {
  repaintPending_ = false;
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const Qt::Alignment a = alignment();
  Qt::Alignment h = Qt::AlignLeft;
  if (a & Qt::AlignRight) {
    h = Qt::AlignRight;
  } else if (a & Qt::AlignHCenter) {
    h = Qt::AlignHCenter;
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), int(h | Qt::AlignVCenter) | Qt::TextSingleLine, QString::fromStdString(Text()));
}

}  // namespace zx
