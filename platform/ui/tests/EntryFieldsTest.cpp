// The shared entry fields: a typed prefix of a list entry stays the prefix (Qt's editable combo
// box completed it inline to the entry), and a refused field of each kind gets the focus with its
// whole text selected; a number field keeps what is typed, in its range or not, and its arrows
// step within the range; an Alt+key press types nothing into a text field.

#include "platform/ui/EntryFields.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "platform/testing/QtTestApp.h"
#include "platform/testing/TypeInField.h"

namespace zw {
namespace {

TEST(EntryFieldsTest, TypedPrefixOfAnEntryStaysAsTyped) {
  test::QtTestApp();
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  QComboBox* combo = NewEditableCombo(&window);
  layout->addWidget(combo);
  combo->addItems({"10.94.2.10", "alice@example.test"});
  window.show();
  for (const char* typed : {"10.94.2.1", "10", "alice@ex"}) {
    combo->lineEdit()->setFocus();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), typed);
    EXPECT_EQ(combo->currentText(), typed);
    EXPECT_FALSE(combo->lineEdit()->hasSelectedText()) << typed;
  }
  EXPECT_EQ(combo->count(), 2);  // the entries stay offered by the list
}

TEST(EntryFieldsTest, RefusedFieldHasTheFocusAndItsTextSelected) {
  test::QtTestApp();
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit("99", &window);
  auto* spin = new QSpinBox(&window);
  spin->setRange(0, 1000);
  spin->setValue(250);
  QComboBox* combo = NewEditableCombo(&window);
  combo->setEditText("10.94.2.1");
  for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(spin), static_cast<QWidget*>(combo)})
    layout->addWidget(w);
  window.show();
  const struct {
    QWidget* field;
    QLineEdit* text;
    const char* selected;
  } cases[] = {{line, line, "99"},
               {spin, spin->findChild<QLineEdit*>(), "250"},
               {combo, combo->lineEdit(), "10.94.2.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    window.setFocus();
    c.text->deselect();
    FocusRefusedField(c.field);
    EXPECT_TRUE(window.focusWidget() == c.field || window.focusWidget() == c.text);
    EXPECT_EQ(c.text->selectedText(), c.selected);
  }
  FocusRefusedField(nullptr);  // nothing to focus: nothing happens
}

TEST(EntryFieldsTest, NumberFieldKeepsWhatIsTypedWhenTheFocusLeaves) {
  test::QtTestApp();
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new NumberSpinBox(&window, 18, 18000);
  auto* other = new QLineEdit(&window);
  layout->addWidget(field);
  layout->addWidget(other);
  field->setValue(64);
  window.show();
  QLineEdit* text = &test::FieldText(*field);
  // Above the range (Qt's spin box dropped the last digit), below it and empty (Qt's put the
  // last value back when the focus left), leading zeros, and letters, which are not taken.
  const struct {
    const char* typed;
    const char* kept;
  } cases[] = {{"20000", "20000"}, {"17", "17"}, {"", ""}, {"0042", "0042"}, {"1a5", "15"}, {"1234567890", "123456789"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::TypeInField(*field, c.typed);
    other->setFocus();
    EXPECT_EQ(field->text(), c.kept);
  }
  // The arrows step within the range, from a value outside it to its nearest end.
  const struct {
    const char* from;
    int steps;
    int to;
  } steps[] = {{"20000", -1, 18000}, {"17", 1, 18}, {"", 1, 18}, {"18000", 1, 18000}, {"100", -3, 97}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.from);
    text->setText(s.from);
    field->stepBy(s.steps);
    EXPECT_EQ(field->value(), s.to);
  }
}

TEST(EntryFieldsTest, AnAltKeyNoControlTakesTypesNothing) {
  test::QtTestApp();
  AltKeysNeverType();
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit("name", &window);
  auto* plain = new QPlainTextEdit("text", &window);
  auto* greyed = new QPushButton("&Name Table...", &window);
  greyed->setEnabled(false);
  for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(plain), static_cast<QWidget*>(greyed)})
    layout->addWidget(w);
  window.show();
  line->setFocus();
  line->selectAll();
  QTest::keyClick(line, Qt::Key_N, Qt::AltModifier);
  QTest::keyClick(line, Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(line->text(), "name");
  plain->setFocus();
  QTest::keyClick(plain, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(plain->toPlainText(), "text");
  // Plain and shifted typing still types.
  line->setFocus();
  line->setCursorPosition(4);
  QTest::keyClicks(line, "sX");
  EXPECT_EQ(line->text(), "namesX");
}

}  // namespace
}  // namespace zw
