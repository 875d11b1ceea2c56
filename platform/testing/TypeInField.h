#pragma once
// Types into a field as the user does: the focus in it, its whole text selected and deleted, then
// the keys of `typed` one at a time, so that a field that refuses a key keeps only what it took.
// A spin box or an editable combo box is typed into through its line edit.
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

namespace zw::test {

inline QLineEdit& FieldText(QWidget& field) {
  auto* line = qobject_cast<QLineEdit*>(&field);
  return line != nullptr ? *line : *field.findChild<QLineEdit*>();
}

inline void TypeInField(QWidget& field, const QString& typed) {
  QLineEdit& line = FieldText(field);
  field.setFocus();
  line.selectAll();
  QTest::keyClick(&line, Qt::Key_Delete);
  QTest::keyClicks(&line, typed);
}

}  // namespace zw::test
