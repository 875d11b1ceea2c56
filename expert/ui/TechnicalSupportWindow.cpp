// The Technical Support window.

#include "expert/ui/TechnicalSupportWindow.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

void ShowTechnicalSupport(QWidget* parent) {
  QDialog d(parent);
  d.setObjectName("TechnicalSupportForm");
  d.setWindowTitle("Tracewise Technical Support");
  auto* l = new QVBoxLayout(&d);
  for (const char* line : {"E-mail: support@zwgroup.example", "Web: https://www.zwgroup.example/support",
                           "Telephone: see the web site", "Fax: see the web site"}) {
    auto* box = InfoValueBox(&d);
    box->setText(line);
    box->setAlignment(Qt::AlignCenter);
    l->addWidget(box);
  }
  auto* ok = new QPushButton("&OK", &d);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  l->addWidget(ok, 0, Qt::AlignCenter);
  d.exec();
}

}  // namespace tw::ui
