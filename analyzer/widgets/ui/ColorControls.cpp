#include "analyzer/widgets/ui/ColorControls.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "analyzer/widgets/ui/QtColors.h"

namespace zx {
namespace {

QColor RoleColor(const QPalette& p, SystemColorRole role) {
  switch (role) {
    case SystemColorRole::ButtonFace:
      return p.color(QPalette::Button);
    case SystemColorRole::ButtonShadow:
      return p.color(QPalette::Dark);
    case SystemColorRole::ButtonHighlight:
      return p.color(QPalette::Light);
    case SystemColorRole::WindowFrame:
      return p.color(QPalette::Shadow);
  }
  return {};
}

// One ring: top and left in `topLeft`, bottom and right in `bottomRight`.
void Ring(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  painter.setPen(topLeft);
  painter.drawLine(r.topRight(), r.topLeft());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.bottomRight(), r.topRight());
}

void SunkenEdge(QPainter& painter, const QRect& r, const QPalette& p) {
  Ring(painter, r, p.color(QPalette::Dark), p.color(QPalette::Light));
  Ring(painter, r.adjusted(1, 1, -1, -1), p.color(QPalette::Shadow), p.color(QPalette::Button));
}

}  // namespace

ColorChooser SystemColorChooser(QWidget* parent) {
  return [parent](ColorRef initial, ColorTableArray& custom) -> std::optional<ColorRef> {
    for (int i = 0; i < int(custom.size()); ++i) QColorDialog::setCustomColor(i, ToQColor(custom[std::size_t(i)]));
    const QColor chosen =
        QColorDialog::getColor(ToQColor(initial), parent, QString(), QColorDialog::DontUseNativeDialog);
    for (int i = 0; i < int(custom.size()); ++i) custom[std::size_t(i)] = FromQColor(QColorDialog::customColor(i));
    if (!chosen.isValid()) return std::nullopt;
    return FromQColor(chosen);
  };
}

TColorSelector::TColorSelector(QWidget* parent, std::span<ColorRef> colors, ColorTableArray& customColors,
                               int selection)
    : QWidget(parent), chooser(SystemColorChooser(this)), model_(colors, customColors, selection) {
  model_.invalidate = [this](int) { update(); };
  setFocusPolicy(Qt::StrongFocus);
}

void TColorSelector::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  for (int i = 0; i < model_.Count(); ++i) {
    QRect r = ToQRect(model_.SwatchRect(i, FromQRect(rect())));
    if (i == model_.Selection()) {
      for (QColor c : {QColor(Qt::black), QColor(Qt::white), QColor(Qt::black)}) {
        painter.setPen(c);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
      }
    } else {
      r.adjust(1, 1, -1, -1);
      SunkenEdge(painter, r, palette());
      r.adjust(2, 2, -2, -2);
    }
    painter.fillRect(r, ToQColor(model_.Color(i)));
  }
}

void TColorSelector::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.ButtonDown(event->position().toPoint().x(), width());
}

void TColorSelector::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.DoubleClick(event->position().toPoint().x(), width(), chooser);
}

TColorWell::TColorWell(QWidget* parent, ColorTableArray& customColors)
    : QWidget(parent), chooser(SystemColorChooser(this)), model_(customColors) {
  model_.repaint = [this] { update(); };
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TColorWell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(model_.GetColor()));
  SunkenEdge(painter, rect(), palette());
  if (hasFocus()) {
    QPen pen(palette().color(QPalette::Text));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

void TColorWell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.Click(chooser);
}

void TColorWell::keyPressEvent(QKeyEvent* event) {
  // The keyboard opens the dialog as a click does.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
    model_.Click(chooser);
    return;
  }
  QWidget::keyPressEvent(event);
}

CelButton::CelButton(QWidget* parent, QImage strip, int celCount)
    : QAbstractButton(parent), strip_(std::move(strip)), model_(celCount > 0 ? celCount : 1) {}

void CelButton::SetCel(int index) {
  if (model_.SetCel(index)) update();
}

QSize CelButton::sizeHint() const { return {strip_.width() / model_.CelCount() + 8, strip_.height() + 8}; }

void CelButton::paintEvent(QPaintEvent*) {
  ++repaints_;
  QPainter painter(this);
  if (strip_.isNull()) return;
  painter.fillRect(rect(), strip_.pixelColor(0, 0));
  const int w = strip_.width() / model_.CelCount();
  const QRect cel(model_.Cel() * w, 0, w, strip_.height());
  const ListPoint at = CentredOffset(FromQRect(rect()), w, strip_.height());
  painter.drawImage(QPoint(at.x, at.y), strip_, cel);
}

TBitmapControl::TBitmapControl(QWidget* parent, QImage picture, int borderStyle)
    : QWidget(parent), style_(borderStyle) {
  if (style_ == 4) {
    // White shown in the button face colour.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb face = palette().color(QPalette::Button).rgb();
    for (int y = 0; y < picture.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x) {
        if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = face;
      }
    }
  }
  pixmap_ = QPixmap::fromImage(picture);
}

QSize TBitmapControl::sizeHint() const {
  const int b = BitmapBorderWidth(style_);
  return pixmap_.size() + QSize(2 * b, 2 * b);
}

void TBitmapControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  QRect border = ToQRect(BitmapBorderRect(FromQRect(rect()), style_));
  if (style_ == 1) {
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(border.adjusted(0, 0, -1, -1));
    border.adjust(1, 1, -1, -1);
  } else if (style_ == 2 || style_ == 3) {
    const auto colors = BitmapRingColors(style_);
    Ring(painter, border, RoleColor(palette(), colors[0]), RoleColor(palette(), colors[1]));
    border.adjust(1, 1, -1, -1);
    Ring(painter, border, RoleColor(palette(), colors[2]), RoleColor(palette(), colors[3]));
    border.adjust(1, 1, -1, -1);
  }
  const ListPoint at = CentredOffset(FromQRect(border), pixmap_.width(), pixmap_.height());
  painter.setClipRect(border);
  painter.drawPixmap(QPoint(at.x, at.y), pixmap_);
}

}  // namespace zx
