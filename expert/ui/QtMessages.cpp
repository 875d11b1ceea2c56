#include "expert/ui/QtMessages.h"

#include <QMessageBox>

namespace tw::ui {

int QtMessages::Show(std::string_view text, std::string_view caption, unsigned flags) {
  QMessageBox box(owner_);
  box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace("\r\n", "\n"));
  box.setTextFormat(Qt::PlainText);
  switch (flags & zw::mb::IconMask) {
    case zw::mb::IconStop: box.setIcon(QMessageBox::Critical); break;
    case zw::mb::IconQuestion: box.setIcon(QMessageBox::Question); break;
    case zw::mb::IconExclamation: box.setIcon(QMessageBox::Warning); break;
    case zw::mb::IconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (flags & zw::mb::ButtonMask) {
    case zw::mb::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case zw::mb::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return zw::idb::Yes;
    case QMessageBox::No: return zw::idb::No;
    case QMessageBox::Cancel: return zw::idb::Cancel;
    default: return zw::idb::Ok;
  }
}

}  // namespace tw::ui
