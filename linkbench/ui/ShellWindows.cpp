#include "linkbench/ui/ShellWindows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "linkbench/AppShell.h"
#include "platform/MessageBox.h"
#include "platform/ui/DesktopOpener.h"
#include "platform/ui/QtText.h"

namespace zwl::ui {

namespace {

const QColor kUnvisited(0, 0, 238);
const QColor kVisited(85, 26, 139);

}  // namespace

QPixmap ProgramPicture(int width, int height, bool withTitle) {
  QPixmap pixmap(width, height);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0, 70, 140));
  sky.setColorAt(1, QColor(0, 130, 200));
  painter.fillRect(pixmap.rect(), sky);
  // A trace of a link's round trips across the picture.
  painter.setPen(QPen(QColor(255, 255, 255, 170), std::max(2, height / 60)));
  const int base = withTitle ? height * 3 / 4 : height * 2 / 3;
  QPolygon line;
  for (int i = 0; i <= 12; ++i) {
    const int x = width * i / 12;
    const int y = base - ((i * 7) % 5) * height / (withTitle ? 18 : 8);
    line << QPoint(x, y);
  }
  painter.drawPolyline(line);
  painter.setBrush(Qt::white);
  for (const QPoint& point : line) painter.drawEllipse(point, height / 50 + 2, height / 50 + 2);
  if (withTitle) {
    QFont title = painter.font();
    title.setPixelSize(height / 6);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, height / 8, width, height / 4), Qt::AlignCenter, "ZWLinkbench");
    QFont small = painter.font();
    small.setPixelSize(height / 16);
    small.setBold(false);
    painter.setFont(small);
    painter.drawText(QRect(0, height / 8 + height / 4, width, height / 8), Qt::AlignCenter,
                     QObject::tr("Network tools - Version 2.0"));
  }
  return pixmap;
}

void ReportHyperlinkFailure(zw::MessageSink& messages, int code) {
  QApplication::beep();
  messages.Show("Unable to open hyperlink:\n\n" + HyperlinkErrorText(code), "ZWLinkbench",
                zw::mb::Ok | zw::mb::IconExclamation);
}

// ---- LinkLabel ----

LinkLabel::LinkLabel(const QString& url, zw::MessageSink& messages, QWidget* parent, Opener open)
    : QLabel(url.startsWith("mailto:") ? url.mid(7) : url, parent),
      url_(url),
      messages_(messages),
      open_(std::move(open)) {
  QFont font = this->font();
  font.setUnderline(true);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setToolTip(url_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // as wide as its text
  setFocusPolicy(Qt::TabFocus);
  Repaint();
}

QColor LinkLabel::TextColour() const {
  if (hovering_) return palette().color(QPalette::Highlight);
  return visited_ ? kVisited : kUnvisited;
}

void LinkLabel::Repaint() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, TextColour());
  setPalette(colours);
  update();
}

void LinkLabel::Activate() {
  const auto opened = [this](bool worked) {
    if (!worked) {
      ReportHyperlinkFailure(messages_, 31);
      return;
    }
    visited_ = true;
    Repaint();
  };
  if (open_) {
    opened(open_(url_));
    return;
  }
  // The desktop's opener: its own result, which comes later, tells whether a program took the
  // address (that the opener started says nothing about that).
  zw::OpenWithDesktop(url_, this, [opened](int outcome) { opened(outcome == 0); });
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Activate();
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  Repaint();
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  hovering_ = false;
  Repaint();
  QLabel::leaveEvent(event);
}

// ---- AboutBox ----

AboutBox::AboutBox(zw::MessageSink& messages, QWidget* parent, LinkLabel::Opener open) : QDialog(parent) {
  setWindowTitle("About ZWLinkbench");
  auto* layout = new QHBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(ProgramPicture(96, 96, false));
  picture->setAlignment(Qt::AlignTop);
  layout->addWidget(picture);
  auto* column = new QVBoxLayout;
  auto* name = new QLabel("<b>ZWLinkbench</b>", this);
  column->addWidget(name);
  column->addWidget(new QLabel("Version 2.0", this));
  column->addSpacing(8);
  web_ = new LinkLabel(zw::Q(kMakerWebAddress), messages, this, open);
  web_->setObjectName("link1000");
  mail_ = new LinkLabel(zw::Q(kMakerMailAddress), messages, this, open);
  mail_->setObjectName("link1001");
  column->addWidget(web_);
  column->addWidget(mail_);
  column->addStretch(1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  column->addWidget(buttons);
  layout->addLayout(column);
  setFixedSize(sizeHint());
}

// ---- SplashWindow ----

SplashWindow::SplashWindow(std::function<void()> done, int milliseconds)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(ProgramPicture(420, 260, true)),
      done_(std::move(done)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCursor(Qt::ArrowCursor);
  setFixedSize(picture_.size());
  if (QScreen* screen = QApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &SplashWindow::Finish);
  timer_->start(milliseconds);
  qApp->installEventFilter(this);
}

SplashWindow::~SplashWindow() { qApp->removeEventFilter(this); }

void SplashWindow::Finish() {
  if (finished_) return;
  finished_ = true;
  qApp->removeEventFilter(this);
  timer_->stop();
  hide();
  if (done_) QTimer::singleShot(0, qApp, done_);  // the start-up tool opens after the splash goes
  close();
}

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      Finish();
      return true;  // the key or click only ends the splash
    default: return QWidget::eventFilter(watched, event);
  }
}

}  // namespace zwl::ui
