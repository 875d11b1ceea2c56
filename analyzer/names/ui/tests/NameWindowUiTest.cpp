// The name table's windows offscreen: the window shows and follows the table, sorts by a column
// title and enables its buttons by the selection, shows whole addresses at every size; the entry editor's kinds, resolve buttons and
// OK check; the pick dialog's filter; the lookup options dialog's radio groups.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <cstdio>
#include <vector>

#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/names/ui/NameDialogs.h"
#include "analyzer/names/ui/NameTableWindow.h"
#include "analyzer/names/tests/NameTestSupport.h"
#include "analyzer/widgets/ui/AddressValidator.h"
#include "platform/testing/QtTestApp.h"

namespace zx {
namespace {

using test::Entry;
using test::Value;

class NameWindowUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    table_.Add(Entry("router", kMediaIPAddr, "192.0.2.1"));
    table_.Add(Entry("Beta", kMediaIPAddr, "10.0.0.2"));
    table_.Add(Entry("IPv4", kMediaEtherProto, "08-00"));
    SetGlobalNameTable(&table_);
  }
  void TearDown() override { SetGlobalNameTable(nullptr); }

  TDocument doc_;
  NmTab table_;
};

TEST_F(NameWindowUiTest, WindowShowsFollowsSortsAndEnablesItsButtons) {
  NmTabView window(table_, std::make_unique<NameTableDocView>(doc_), nullptr);
  window.show();
  NmTabList* list = window.List();
  ASSERT_EQ(list->Rows()->rowCount(), 3);
  EXPECT_EQ(list->Names().EntryAt(0)->Name(), "Beta");
  EXPECT_EQ(window.DocView()->GetViewName(), "NameTableView");
  EXPECT_FALSE(window.Button(kNameEditCommand)->isEnabled());
  EXPECT_TRUE(window.Button(kNameAddCommand)->isEnabled());

  // An entry added by anyone shows at once; sorting by the Type column puts the protocol first.
  table_.Add(Entry("Alpha", kMediaIPAddr, "192.0.2.9"));
  EXPECT_EQ(list->Rows()->rowCount(), 4);
  EXPECT_EQ(list->Names().EntryAt(0)->Name(), "Alpha");
  list->Header()->Items().itemClicked(1);
  EXPECT_EQ(list->Names().EntryAt(0)->Name(), "IPv4");

  list->SelectOnly(1);
  EXPECT_TRUE(window.Button(kNameEditCommand)->isEnabled());
  EXPECT_TRUE(window.Button(kNameRemoveCommand)->isEnabled());

  // Sorted by another column with a row selected: the selection, and every command with it,
  // follows the same entry to its new row.
  NTI* const chosen = list->SelectedEntry();
  ASSERT_NE(chosen, nullptr);
  for (const int column : {0, 2, 1}) {
    list->Header()->Items().itemClicked(column);
    EXPECT_EQ(list->SelectedEntry(), chosen) << "sorted by column " << column;
    EXPECT_EQ(list->SelectedRows(), std::vector<int>{list->Names().RowOf(chosen)});
    EXPECT_TRUE(window.Button(kNameEditCommand)->isEnabled()) << "sorted by column " << column;
  }

  // Add through the button, with the editor answering for the user.
  window.runEditor = [](NTI& entry, std::string_view) {
    entry.SetName("Gateway");
    return true;
  };
  window.Button(kNameAddCommand)->click();
  NTI* added = table_.FindByName("Gateway", kMediaIPAddr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(list->SelectedEntry(), added);
  EXPECT_EQ(list->Rows()->rowCount(), 5);

  // Removing from the table takes the row away; the selection goes with it.
  window.controlKeyDown = [] { return true; };
  window.Button(kNameRemoveCommand)->click();
  EXPECT_EQ(table_.FindByName("Gateway", kMediaIPAddr), nullptr);
  EXPECT_EQ(list->Rows()->rowCount(), 4);
  EXPECT_FALSE(window.Button(kNameEditCommand)->isEnabled());
}

// Ethernet addresses that differ only at the end show whole in the Entry column, at the window's
// first size, on a small and a large screen and maximised: the Name column gives the room, and the
// columns stay inside the window.
TEST_F(NameWindowUiTest, EntryColumnShowsWholeAddressesAtEverySize) {
  for (const char* mac : {"02:92:00:00:00:01", "02:92:00:00:00:02", "02:92:00:00:00:03"}) {
    table_.Add(Entry(std::string("station ") + mac, kMediaEtherAddr, mac));
  }
  struct Case {
    const char* name;
    QSize size;  // empty: the window's own first size
    bool maximised;
  };
  const Case cases[] = {
      {"first size", {}, false},
      {"800x600", {800, 600}, false},
      {"1280x1024", {1280, 1024}, false},
      {"maximised", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NmTabView window(table_, std::make_unique<NameTableDocView>(doc_), nullptr);
    if (c.size.isValid()) window.resize(c.size);
    c.maximised ? window.showMaximized() : window.show();
    NmTabList* list = window.List();
    for (int i = 0; i < 4; ++i) {
      (void)window.grab();
      QApplication::processEvents();
    }
    const QStringList cut = list->property(kCutTextsProperty).toStringList();
    for (const QString& text : cut) EXPECT_FALSE(text.startsWith("02:92")) << text.toStdString();
    const QFontMetrics metrics(list->font());
    EXPECT_GE(list->Header()->sectionSize(2), metrics.horizontalAdvance("02:92:00:00:00:03"));
    int total = 0;
    for (int i = 0; i < 3; ++i) total += list->Header()->sectionSize(i);
    EXPECT_EQ(total, list->viewport()->width());
  }
}

TEST_F(NameWindowUiTest, ClosingTheWindowDetachesItsView) {
  auto* window = new NmTabView(table_, std::make_unique<NameTableDocView>(doc_), nullptr);
  ASSERT_EQ(doc_.Views().size(), 1u);
  delete window;
  EXPECT_TRUE(doc_.Views().empty());
}

TEST_F(NameWindowUiTest, EntryEditorKindsResolveButtonsAndOkCheck) {
  NTI entry("Host", Value(kMediaIPAddr, "192.0.2.1"));
  NTIEdit dialog(nullptr, entry, "Name Source");
  EXPECT_EQ(dialog.windowTitle(), "Name Source");
  EXPECT_EQ(dialog.KindList()->count(), 7);
  EXPECT_EQ(dialog.KindList()->currentText(), "IP");
  EXPECT_EQ(dialog.ValueField()->text(), "192.0.2.1");
  EXPECT_TRUE(dialog.ResolveNameButton()->isEnabled());

  // Ethernet: the IP text is no Ethernet address, so the all-zero text replaces it; no resolving.
  dialog.KindList()->setCurrentIndex(3);
  Q_EMIT dialog.KindList()->activated(3);
  EXPECT_EQ(dialog.ValueField()->text(), "00:00:00:00:00:00");
  EXPECT_FALSE(dialog.ResolveNameButton()->isEnabled());
  EXPECT_FALSE(dialog.ResolveAddressButton()->isEnabled());

  // OK with a bad value shows the validator's error and stays open; the entry is untouched.
  int errors = 0;
  dialog.Binding().runErrorDialog = [&](AddrErrDlg&) { ++errors; };
  dialog.ValueField()->setText("02:00:5e:00:53");
  dialog.accept();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(entry.GetKind(), kMediaIPAddr);

  dialog.NameField()->setText("Printer");
  dialog.ValueField()->setText("02:00:5e:00:53:01");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(entry.Name(), "Printer");
  EXPECT_EQ(FormatMediaSpec(*entry.Value()), "02:00:5e:00:53:01");

  // Tab steps from OK through Cancel and Help to the two Resolve buttons.
  std::vector<QString> order;
  QPushButton* ok = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b->text() == "OK") ok = b;
  }
  ASSERT_NE(ok, nullptr);
  for (QWidget* w = ok; order.size() < 5; w = w->nextInFocusChain()) {
    if (auto* b = qobject_cast<QPushButton*>(w)) order.push_back(b->text());
  }
  EXPECT_EQ(order, (std::vector<QString>{"OK", "Cancel", "Help", "Resolve Na&me", "Resolve A&ddress"}));

  // The name service out of reach: the buttons stay off even for IP.
  SetNameServiceAvailable(false);
  NTIEdit offline(nullptr, entry);
  offline.KindList()->setCurrentIndex(5);
  Q_EMIT offline.KindList()->activated(5);
  EXPECT_FALSE(offline.ResolveNameButton()->isEnabled());
  SetNameServiceAvailable(true);
}

TEST_F(NameWindowUiTest, PickDialogListsOneFamily) {
  SelectNameDialog addresses(table_, true, nullptr);
  SelectNameDialog protocols(table_, false, nullptr);
  EXPECT_EQ(addresses.List()->Rows()->rowCount(), 2);
  ASSERT_EQ(protocols.List()->Rows()->rowCount(), 1);
  EXPECT_EQ(protocols.List()->Names().EntryAt(0)->Name(), "IPv4");
  EXPECT_EQ(addresses.List()->selectionMode(), QAbstractItemView::SingleSelection);
  // Select (the default), Cancel and Help, in that order.
  std::vector<QString> buttons;
  for (QPushButton* b : addresses.findChildren<QPushButton*>()) {
    buttons.push_back(b->text());
    EXPECT_EQ(b->isDefault(), b->text() == "&Select") << b->text().toStdString();
  }
  EXPECT_EQ(buttons, (std::vector<QString>{"&Select", "Cancel", "Help"}));
}

// The pick dialog, with more entries than it shows at once, made narrow once open (260 pixels, or
// its least width above that): a name its column cuts ends in "..." (the whole name
// in the list's cut texts, its tool tip), and the columns the list cannot hold scroll sideways with
// a shown scroll bar, the header with them, until the Entry column's right edge is in view.
TEST_F(NameWindowUiTest, NarrowPickDialogCutsNamesWithAnEllipsisAndScrollsToTheEntryColumn) {
  const std::string longName(60, 'n');
  table_.Add(Entry(longName, kMediaIPAddr, "192.0.2.60"));
  for (int i = 1; i <= 30; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:92:00:00:00:%02x", i);
    table_.Add(Entry("station " + std::to_string(i), kMediaEtherAddr, mac));
  }
  SelectNameDialog dialog(table_, true, nullptr);
  dialog.show();
  NmTabList* list = dialog.List();
  for (int i = 0; i < 4; ++i) {
    (void)dialog.grab();
    QApplication::processEvents();
  }
  // Made narrow once open, as the user drags its edge.
  dialog.resize(260, 300);
  for (int i = 0; i < 4; ++i) {
    (void)dialog.grab();
    QApplication::processEvents();
  }
  QScrollBar* bar = list->horizontalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  int total = 0;
  for (int i = 0; i < 3; ++i) total += list->Header()->sectionSize(i);
  ASSERT_GT(total, list->viewport()->width());
  EXPECT_EQ(bar->maximum(), total - list->viewport()->width());
  const QStringList cut = list->property(kCutTextsProperty).toStringList();
  EXPECT_TRUE(cut.contains(QString::fromStdString(longName)));
  // Scrolled to the end: the header moves with the rows and the Entry column ends in view.
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  const QWidget* header = list->Header();
  EXPECT_EQ(header->x(), -bar->maximum());
  EXPECT_EQ(header->x() + list->Header()->sectionViewportPosition(2) + list->Header()->sectionSize(2),
            list->viewport()->width());
}

TEST_F(NameWindowUiTest, OptionsDialogMapsItsRadioGroups) {
  LookupSettings() = {};
  TNameLookupOptionsDialog defaults(nullptr);
  for (int id : {101, 104, 108}) EXPECT_TRUE(defaults.Radio(id)->isChecked()) << id;
  EXPECT_TRUE(defaults.AppendBox()->isEnabled());
  EXPECT_FALSE(defaults.AppendText()->isEnabled());
  defaults.accept();
  EXPECT_EQ(LookupSettings().lookupOptions, 1057);

  TNameLookupOptionsDialog skip(nullptr);
  for (int id : {102, 105, 108}) skip.Radio(id)->setChecked(true);
  skip.AssignBox()->setChecked(false);
  EXPECT_FALSE(skip.AppendBox()->isEnabled());
  skip.accept();
  EXPECT_EQ(LookupSettings().lookupOptions, 0x442);
  EXPECT_FALSE(LookupSettings().assignHWNames);

  // Cancel changes nothing.
  TNameLookupOptionsDialog cancelled(nullptr);
  cancelled.Radio(101)->setChecked(true);
  cancelled.reject();
  EXPECT_EQ(LookupSettings().lookupOptions, 0x442);
  LookupSettings() = {};
}

}  // namespace
}  // namespace zx
