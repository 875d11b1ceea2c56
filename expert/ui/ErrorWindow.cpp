// The error window and the program-wide exception handler that shows it.

#include "expert/ui/ErrorWindow.h"

#include "expert/ui/TechnicalSupportWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <typeinfo>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;

std::string Demangled(const char* name) {
  int status = 0;
  char* s = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : name;
  std::free(s);
  return out;
}

}  // namespace

bool ShowErrorInformation(QWidget* parent, const QString& first, const QString& second) {
  QDialog d(parent);
  d.setObjectName("ErrorInformationForm");
  d.setWindowTitle("Error Information");
  auto* l = new QVBoxLayout(&d);
  auto centred = [&](const QString& text) {
    auto* label = new QLabel(text, &d);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    l->addWidget(label);
    return label;
  };
  centred("Tracewise has encountered an error!");
  auto* panel = new QFrame(&d);
  panel->setFrameStyle(QFrame::Box | QFrame::Plain);
  panel->setStyleSheet("QFrame { background-color: #c00000; } QLabel { color: white; }");
  auto* pl = new QVBoxLayout(panel);
  for (const QString& line : {first, second}) {
    auto* label = new QLabel(line, panel);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    pl->addWidget(label);
  }
  l->addWidget(panel);
  centred("If the error is not recoverable, please contact Orvid Group technical support");
  centred("with the above error information.");
  auto* buttons = new QHBoxLayout;
  auto* cont = new QPushButton("&Continue", &d);
  cont->setDefault(true);
  auto* abort = new QPushButton("&Abort", &d);
  auto* support = new QPushButton("&Tech Support...", &d);
  buttons->addWidget(cont);
  buttons->addWidget(abort);
  buttons->addWidget(support);
  l->addLayout(buttons);
  QObject::connect(cont, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(abort, &QPushButton::clicked, &d, &QDialog::reject);
  QObject::connect(support, &QPushButton::clicked, &d, [&d] { ShowTechnicalSupport(&d); });
  return d.exec() == QDialog::Accepted;
}

bool TracewiseApplication::notify(QObject* receiver, QEvent* event) {
  ExceptionLines lines;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    lines = DescribeException(Demangled(typeid(e).name()), e.what(), true, zw::ProgramFolder().string() + "/tracewise", 0);
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    lines = DescribeException(t ? Demangled(t->name()) : "unknown", "", false, zw::ProgramFolder().string() + "/tracewise", 0);
  }
  if (!ShowErrorInformation(activeWindow(), Q(lines.first), Q(lines.second))) std::exit(3);
  return false;
}

}  // namespace tw::ui
