// The About box and the splash window, which share their picture.

#include "expert/ui/AboutWindow.h"

#include <QGuiApplication>

#include "expert/ui/SystemInformationWindow.h"
#include "expert/ui/TechnicalSupportWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
// The picture of the splash window and the About box: drawn, not a stored bitmap.
QPixmap SplashPicture() {
  QPixmap pixmap(320, 240);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, 0, 240);
  g.setColorAt(0, QColor(16, 48, 112));
  g.setColorAt(1, QColor(8, 16, 40));
  p.fillRect(pixmap.rect(), g);
  p.setPen(QPen(QColor(255, 200, 40), 3));
  for (int i = 0; i < 6; ++i) p.drawLine(40 + i * 40, 170 - (i % 2) * 50, 80 + i * 40, 170 - ((i + 1) % 2) * 50);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(26);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 30, 320, 50), Qt::AlignCenter, "Tracewise");
  f.setPointSize(9);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, 80, 320, 24), Qt::AlignCenter, "Expert trace analysis for CableVane and RingVane");
  p.drawText(QRect(0, 200, 320, 24), Qt::AlignCenter, "Release 3.02");
  return pixmap;
}

class CreditsImage : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onShiftClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if ((e->modifiers() & Qt::ShiftModifier) && onShiftClick) onShiftClick();
  }
};

}  // namespace

void ShowAbout(QWidget* parent) {
  QDialog d(parent);
  d.setObjectName("AboutForm");
  d.setWindowTitle("About Tracewise");
  auto* l = new QVBoxLayout(&d);
  auto* image = new CreditsImage(&d);
  image->setPixmap(SplashPicture());
  l->addWidget(image, 0, Qt::AlignCenter);
  auto* credits = new QLabel("Tracewise was written by the ZW Group team.", &d);
  credits->setObjectName("CreditsPanel");
  credits->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  credits->hide();
  l->addWidget(credits);
  image->onShiftClick = [credits] { credits->setVisible(!credits->isVisible()); };
  for (const char* text : {"Tracewise for CableVane and RingVane", "Release 3.02 ", "ZW Group"}) {
    auto* label = new QLabel(text, &d);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(320);
    l->addWidget(label, 0, Qt::AlignCenter);
  }
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("&OK", &d);
  auto* sysInfo = new QPushButton("&System Info", &d);
  auto* support = new QPushButton("&Technical Support", &d);
  buttons->addWidget(ok);
  buttons->addWidget(sysInfo);
  buttons->addWidget(support);
  l->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(sysInfo, &QPushButton::clicked, &d, [&d, credits] {
    credits->hide();
    ShowSystemInformation(&d);
  });
  QObject::connect(support, &QPushButton::clicked, &d, [&d, credits] {
    credits->hide();
    ShowTechnicalSupport(&d);
  });
  d.exec();
}

std::unique_ptr<QWidget> MakeSplash() {
  auto w = std::make_unique<QLabel>();
  w->setObjectName("SplashForm");
  w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  w->setPixmap(SplashPicture());
  w->setFixedSize(320, 240);
  if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->geometry().center() - QPoint(160, 120));
  return w;
}

}  // namespace tw::ui
