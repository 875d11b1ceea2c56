#include "analyzer/shell/ui/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/widgets/ui/ColorControls.h"

namespace zx {
namespace {

// The product picture: the title over a blue gradient.
QPixmap ProductPicture(const QString& title, const QSize& size) {
  QPixmap pixmap(size);
  QPainter p(&pixmap);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(0, 40, 120));
  gradient.setColorAt(1, QColor(60, 140, 220));
  p.fillRect(pixmap.rect(), gradient);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPointSize(16);
  p.setFont(font);
  p.drawText(pixmap.rect(), Qt::AlignCenter, title);
  return pixmap;
}

}  // namespace

TVaneAboutDialog::TVaneAboutDialog(QWidget* parent, const Edition& edition) : QDialog(parent) {
  const QString title = QString::fromUtf8(edition.productTitle.data(), static_cast<qsizetype>(edition.productTitle.size()));
  setWindowTitle("About " + title);
  setModal(true);

  picture_ = new TBitmapControl(this, ProductPicture(title, QSize(232, 169)).toImage(), kBitmapSunken);
  picture_->setFixedSize(picture_->sizeHint());
  SetControlId(picture_, 101);

  auto* name = new QLabel(title + " for Linux", this);
  name->setAlignment(Qt::AlignCenter);
  auto* version = new QLabel("Version 3.5.1", this);
  version->setAlignment(Qt::AlignCenter);
  close_ = new QPushButton("Close", this);
  close_->setDefault(true);
  SetControlId(close_, 1);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addStretch();
  texts->addWidget(name);
  texts->addWidget(version);
  texts->addStretch();
  texts->addWidget(close_, 0, Qt::AlignHCenter);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture_);
  layout->addLayout(texts, 1);
}

}  // namespace zx
