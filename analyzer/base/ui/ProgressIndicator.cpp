#include "analyzer/base/ui/ProgressIndicator.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

#include "analyzer/base/ProgressGate.h"
#include "analyzer/base/ui/WindowHelpers.h"

namespace zx {

namespace {

QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

// Dialog units of the window's font into pixels.
struct Units {
  int baseX;
  int baseY;
  QRect Rect(int x, int y, int w, int h) const { return {x * baseX / 4, y * baseY / 8, w * baseX / 4, h * baseY / 8}; }
};

}  // namespace

void SetProgressOwner(QWidget* owner) { Owner() = owner; }

struct ProgressIndicator::Impl {
  explicit Impl(std::uint32_t delay) : gate(delay) {}
  ProgressGate gate;
  QPointer<QDialog> dialog;
  QLabel* text = nullptr;
  QProgressBar* bar = nullptr;
  bool cursorSet = false;
};

ProgressIndicator::ProgressIndicator(const char* message, std::uint32_t delayMs)
    : impl_(std::make_unique<Impl>(delayMs)), message_(message != nullptr ? message : "") {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    impl_->cursorSet = true;
  }
}

ProgressIndicator::~ProgressIndicator() {
  delete impl_->dialog.data();
  if (impl_->cursorSet) QApplication::restoreOverrideCursor();
}

void ProgressIndicator::Update(std::uint32_t current, std::uint32_t total) {
  Impl& d = *impl_;
  if (d.dialog == nullptr) {
    // Without an application (cursorSet stays false) there is no window to show.
    if (!d.gate.DelayPassed() || !d.cursorSet) return;
    auto* dialog = new QDialog(Owner(), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setWindowTitle(QStringLiteral("Progress"));
    const QFontMetrics fm(dialog->font());
    const Units u{std::max(1, fm.averageCharWidth()), std::max(1, fm.height())};
    dialog->setFixedSize(u.Rect(0, 0, 194, 39).size());
    d.text = new QLabel(QStringLiteral("Working..."), dialog);
    d.text->setGeometry(u.Rect(7, 7, 180, 8));
    d.text->setWordWrap(false);
    d.bar = new QProgressBar(dialog);
    d.bar->setGeometry(u.Rect(7, 22, 180, 10));
    d.bar->setTextVisible(false);
    if (!message_.empty()) {
      d.text->setText(QString::fromStdString(message_));
    } else {
      message_ = d.text->text().left(255).toStdString();
    }
    d.dialog = dialog;
    CenterWindowOnScreen(dialog);
    dialog->show();
    dialog->repaint();
  }
  if (d.bar != nullptr && d.gate.PositionChanged(current, total)) {
    // The bar counts in int: large totals are scaled down together with the position.
    std::uint32_t c = current;
    std::uint32_t t = total;
    while (t > std::uint32_t(std::numeric_limits<int>::max())) {
      t >>= 1;
      c >>= 1;
    }
    d.bar->setRange(0, int(t));
    d.bar->setValue(int(std::min(c, t)));
  }
}

void ProgressIndicator::SetMessage(std::string_view text) {
  if (text == message_) return;
  message_ = std::string(text);
  if (impl_->text != nullptr) impl_->text->setText(QString::fromStdString(message_));
}

bool ProgressIndicator::Shown() const { return impl_->dialog != nullptr; }

QDialog* ProgressIndicator::Window() const { return impl_->dialog; }

}  // namespace zx
