// The shared entry fields: a typed prefix of a list entry stays the prefix (Qt's editable combo
// box completed it inline to the entry), and a refused field of each kind gets the focus with its
// whole text selected.

#include "platform/ui/EntryFields.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "platform/testing/QtTestApp.h"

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

}  // namespace
}  // namespace zw
