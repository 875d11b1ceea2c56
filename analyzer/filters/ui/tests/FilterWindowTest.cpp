// The filter window as the user drives it: a click on a row's check box enables the filter and
// switches the capture mode (the radio buttons follow), the buttons follow the selection, and a
// filter added to the document shows up at once. Also the offset editor refusing a bad number,
// and the Token Ring edition's texts and limits in both dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/filters/ui/FilterWindowsInstall.h"
#include "analyzer/filters/ui/TriggerDialog.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/filters/ui/FilterEditDialog.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/filters/ui/SelectWindow.h"
#include "analyzer/base/ui/Placement.h"
#include "analyzer/capture/ui/tests/CaptureUiTestApp.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/base/ui/ColumnFit.h"
#include "analyzer/widgets/ui/ColumnHeader.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

class FilterWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CaptureUiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    doc = std::make_unique<FiltDoc>();
    auto f = std::make_unique<Filter>("web");
    f->useProtocol = true;
    doc->AddFilter(std::move(f));
    window = std::make_unique<FilterWindow>(*doc);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    doc.reset();
    SetPrefsStores(nullptr);
  }
  std::unique_ptr<FiltDoc> doc;
  std::unique_ptr<FilterWindow> window;
};

TEST_F(FilterWindowTest, CheckBoxClickEnablesTheFilterAndSwitchesTheMode) {
  EXPECT_TRUE(window->ModeButton(0)->isChecked());
  EXPECT_FALSE(window->ModeButton(1)->isEnabled());
  EXPECT_FALSE(window->Button(3)->isEnabled());
  FilterListView* list = window->List();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(0).center());
  EXPECT_TRUE(doc->At(0).enabled);
  EXPECT_EQ(doc->FilterMode(), kFilterModeMatching);
  EXPECT_TRUE(window->ModeButton(1)->isChecked());
  EXPECT_TRUE(window->ModeButton(1)->isEnabled());
  // The click did not select the row.
  EXPECT_EQ(list->Filters().List().GetSelCount(), 0);
  EXPECT_EQ(window->Header()->Items().Item(0)->title, "Filter (1 active)");
  // A click on the name selects it and enables the row buttons.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(0).center() + QPoint(60, 0));
  EXPECT_TRUE(window->Button(3)->isEnabled());
  // A filter added elsewhere appears in the list in its sorted place.
  doc->AddFilter(std::make_unique<Filter>("arp"));
  ASSERT_EQ(list->Filters().RowCount(), 2);
  EXPECT_EQ(list->Filters().FilterAt(0).name, "arp");
  // The two columns fill the list's width at every size the window takes.
  for (const QSize size : {QSize(700, 500), QSize(420, 380)}) {
    window->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(window->Header()->Items().TotalWidth(), list->viewport()->width());
  }
}

// Runs `act` on the next modal window that comes up (a message box or a dialog), within a
// generous time.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, waited, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*waited < 500) return;
    poll->stop();
    poll->deleteLater();
    if (modal != nullptr) act(modal);
  });
  poll->start(20);
}

void ClickButton(QWidget* w, const QString& text) {
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    if (b->text().remove('&') == text) return b->click();
  }
  ADD_FAILURE() << "no button " << text.toStdString() << " in " << w->windowTitle().toStdString();
}

// Ins adds a filter (the editor comes up) and Del removes the selected ones (after the
// question), as the window answers them when it is the active child; Delete is greyed without
// a selection.
TEST_F(FilterWindowTest, InsAndDelAddAndRemoveFilters) {
  CommandTarget& commands = *window;
  CommandState state;
  ASSERT_TRUE(commands.QueryCommand(cmd::Delete, state));
  EXPECT_FALSE(state.enabled);
  ASSERT_TRUE(commands.QueryCommand(cmd::Add, state));
  EXPECT_TRUE(state.enabled);

  QString editor;
  OnNextModal([&](QWidget* modal) {
    editor = modal->windowTitle();
    static_cast<QDialog*>(modal)->reject();
  });
  EXPECT_TRUE(commands.DoCommand(cmd::Add));
  EXPECT_FALSE(editor.isEmpty());
  EXPECT_EQ(doc->CountFilters(), 1);  // cancelled: nothing added

  window->List()->Filters().List().SetSel(0, true);
  ASSERT_TRUE(commands.QueryCommand(cmd::Delete, state));
  EXPECT_TRUE(state.enabled);
  QString question;
  OnNextModal([&](QWidget* modal) {
    question = modal->findChild<QLabel*>("qt_msgbox_label") ? modal->findChild<QLabel*>("qt_msgbox_label")->text() : QString();
    ClickButton(modal, "Yes");
  });
  EXPECT_TRUE(commands.DoCommand(cmd::Delete));
  EXPECT_EQ(question, "Remove \"web\"?");
  EXPECT_EQ(doc->CountFilters(), 0);
}

// Import and Export go through the program's file dialogs with the edition's filter texts.
TEST_F(FilterWindowTest, ImportAndExportUseTheEditionsFileDialogs) {
  struct Case {
    const Edition& edition;
    const char* filter;
  };
  for (const Case& c : {Case{EthernetEdition(), "CableVane Filters (*.flt"}, Case{TokenRingEdition(), "RingVane Filters (*.flt"}}) {
    SCOPED_TRACE(c.filter);
    SelectEdition(c.edition);
    std::vector<std::pair<QString, QStringList>> shown;
    SetFileDialogRunner([&](QFileDialog& d) {
      shown.emplace_back(d.windowTitle(), d.nameFilters());
      return int(QDialog::Rejected);
    });
    window->CmExport();
    OnNextModal([](QWidget* modal) { ClickButton(modal, "No"); });  // keep the filters
    window->CmImport();
    SetFileDialogRunner({});
    SelectEdition(EthernetEdition());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Export Filters");
    EXPECT_EQ(shown[1].first, "Import Filters");
    for (const auto& [title, filters] : shown) {
      ASSERT_EQ(filters.size(), 1) << title.toStdString();
      EXPECT_TRUE(filters[0].startsWith(c.filter)) << title.toStdString() << ": " << filters[0].toStdString();
    }
  }
}

// The trigger dialog's Notification dialog has its Help button, which opens the help.
TEST_F(FilterWindowTest, TheNotificationDialogHasItsHelpButton) {
  int helps = 0;
  FilterWindowsHost host;
  host.mainWindow = [] { return nullptr; };
  host.addChild = [](QWidget* w, int, const char*) { delete w; };
  host.help = [&helps] { ++helps; };
  const Registration installed = InstallFilterWindows(std::move(host));
  ASSERT_TRUE(TriggerNotificationDialog());
  Trigger working;
  OnNextModal([](QWidget* modal) {
    ClickButton(modal, "Help");
    static_cast<QDialog*>(modal)->reject();
  });
  TriggerNotificationDialog()(working);
  EXPECT_EQ(helps, 1);
}

// Escape closes the filter window and the select window with their child frames, from a control
// inside them too, and their frames' places are kept under their names when they close.
TEST_F(FilterWindowTest, EscapeClosesTheFilterAndSelectWindowsAndKeepsTheirPlaces) {
  QMdiArea area;
  area.resize(900, 700);
  area.show();
  struct Case {
    LayoutDialog* window;
    const char* placement;
    int controlId;
  };
  for (const Case& c : {Case{new FilterWindow(*doc), FilterWindow::kPlacement, 24000},
                        Case{new SelectWindow(*doc), SelectWindow::kPlacement, 24004}}) {
    SCOPED_TRACE(c.placement);
    EXPECT_EQ(ControlIdOf(c.window), c.controlId);
    QPointer<QMdiSubWindow> frame = area.addSubWindow(c.window);
    frame->show();
    frame->setGeometry(20, 30, 410, 420);
    QApplication::processEvents();
    QWidget* inner = c.window->findChild<QAbstractItemView*>();
    ASSERT_NE(inner, nullptr);
    inner->setFocus();
    QTest::keyClick(inner, Qt::Key_Escape);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull() || !frame->isVisible());
    auto* probe = new QWidget;
    ASSERT_TRUE(RestoreWindowPlacement(c.placement, probe, -1));
    EXPECT_EQ(probe->geometry(), QRect(20, 30, 410, 420));
    delete probe;
  }
}

// In the Select window and the trigger dialogs a filter's attributes that reach past the list's
// edge end in an ellipsis (they were cut at the edge, the column widened to its text past it).
TEST_F(FilterWindowTest, AttributesPastTheListsEdgeEndInAnEllipsis) {
  auto f = std::make_unique<Filter>("every condition");
  f->useAddress = f->useProtocol = f->useOffset = f->useErrors = true;
  const std::string attributes = FilterAttributesText(*f);
  doc->AddFilter(std::move(f));
  Trigger working;
  struct Case {
    const char* name;
    QWidget* window;
  };
  const Case cases[] = {{"select", new SelectWindow(*doc)}, {"trigger", new TriggerDialog(nullptr, working, doc.get())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> owned(c.window);
    owned->setAttribute(Qt::WA_DeleteOnClose, false);
    owned->show();
    owned->resize(owned->minimumSizeHint().width(), 400);  // narrow, with room for every row
    auto* list = owned->findChild<FilterListView*>();
    ASSERT_NE(list, nullptr);
    // Painted, widened to its texts, painted again.
    for (int i = 0; i < 3; ++i) {
      list->viewport()->repaint();
      QApplication::processEvents();
    }
    const TColumnHeaderModel& columns = owned->findChild<TColumnHeader*>()->Items();
    const int attributesEnd = columns.GetWidth(0).value_or(0) + columns.GetWidth(1).value_or(0);
    const QStringList cut = list->property(kCutTextsProperty).toStringList();
    EXPECT_TRUE(attributesEnd <= list->viewport()->width() || cut.contains(QString::fromStdString(attributes)))
        << "attributes end at " << attributesEnd << " in a list " << list->viewport()->width() << " wide";
  }
}

// The filter editor's direction picture is a cel button: each click moves the direction on and
// the picture and the two direction boxes follow; without the address attribute it shows none.
TEST(FilterEditDirectionTest, TheDirectionButtonShowsTheDirectionsCel) {
  test::CaptureUiTestApp();
  SetPrefsStores(zw::SettingsStore::InMemory());
  Filter filter("hosts");
  filter.useAddress = true;
  {
    FilterEditDialog dialog(nullptr, filter, false);
    dialog.show();
    CelButton* direction = dialog.DirectionButton();
    ASSERT_NE(direction, nullptr);
    const int start = dialog.Model().DirectionState();
    EXPECT_EQ(direction->Cel(), start);
    struct Step {
      int cel;
      bool oneToTwo, twoToOne;
    };
    std::vector<Step> seen;
    for (int i = 0; i < 4; ++i) {
      direction->click();
      seen.push_back({direction->Cel(), dialog.DirectionBox(1)->isChecked(), dialog.DirectionBox(2)->isChecked()});
    }
    for (const Step& s : seen) {
      EXPECT_EQ(s.cel, (s.oneToTwo ? 1 : 0) | (s.twoToOne ? 2 : 0));
    }
    EXPECT_EQ(seen.back().cel, start);  // four clicks go round
    EXPECT_FALSE(direction->grab().isNull());
    dialog.AddressFilterBox()->click();  // the address attribute off
    EXPECT_EQ(direction->Cel(), 0);
    EXPECT_FALSE(direction->isEnabled());
  }
  SetPrefsStores(nullptr);
}

// On a screen 800 pixels wide the filter editor opened 533 pixels wide and its address edits
// showed "0:00:00:00:00:00", the address's start cut off. In both editions each edit shows a
// whole station address, as the dialog opens and with the widest hex digits.
TEST(FilterEditAddressTest, TheAddressEditsShowAWholeStationAddress) {
  test::CaptureUiTestApp();
  SetPrefsStores(zw::SettingsStore::InMemory());
  for (const Edition* edition : {&EthernetEdition(), &TokenRingEdition()}) {
    SCOPED_TRACE(std::string(edition->productTitle));
    SelectEdition(*edition);
    Filter filter("hosts");
    filter.useAddress = true;
    FilterEditDialog dialog(nullptr, filter, true);
    dialog.show();
    QTest::qWait(20);
    for (int field : {1, 2}) {
      QLineEdit* edit = dialog.AddressEdit(field);
      for (const QString& text : {edit->text(), QStringLiteral("DD:DD:DD:DD:DD:DD"), QStringLiteral("AB:CD:EF:0D:BD:FF")}) {
        SCOPED_TRACE(text.toStdString());
        edit->setText(text);
        const auto cursorAt = [edit] { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
        edit->end(false);
        const int end = cursorAt().center().x();
        edit->home(false);
        const int start = cursorAt().center().x();
        // Nothing scrolled out of sight: from the first character to past the last is the whole text.
        EXPECT_EQ(end - start, edit->fontMetrics().horizontalAdvance(text)) << "an edit " << edit->width() << " wide";
        EXPECT_LE(end, edit->rect().right());
      }
    }
  }
  SelectEdition(EthernetEdition());
  SetPrefsStores(nullptr);
}

TEST(OffsetEditDialogTest, RefusesAnOffsetOutOfRangeAndStaysOpen) {
  test::CaptureUiTestApp();
  OffsetEditDialog dialog(nullptr, {});
  auto edits = dialog.findChildren<QLineEdit*>();
  // Row 0: name, offset, mask, value in creation order.
  ASSERT_GE(edits.size(), 4);
  edits[1]->setText("5ef");  // 1519
  // The error box is answered as soon as it shows.
  int boxes = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&boxes] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QMessageBox")) {
        ++boxes;
        w->close();
      }
  });
  closer.start(20);
  dialog.accept();
  closer.stop();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(dialog.result(), 0);
  edits[1]->setText("5ee");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Terms().front().offset, 1518u);
}

// The Token Ring edition: the status condition chooses MAC or non-MAC frames, offsets reach
// 18000 in edits of six characters. ZW_UI_SHOTS names a folder for pictures of both dialogs.
TEST(FilterDialogsTokenRing, StatusTextsAndOffsetRange) {
  test::CaptureUiTestApp();
  SetPrefsStores(zw::SettingsStore::InMemory());
  const Edition& previous = CurrentEdition();
  SelectEdition(TokenRingEdition());
  {
    FiltDoc doc;
    Filter filter("ring", &doc);
    FilterEditDialog editor(nullptr, filter, true);
    QStringList texts;
    for (const QCheckBox* box : editor.findChildren<QCheckBox*>()) texts << box->text();
    EXPECT_TRUE(texts.contains("MAC &control filter")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("MAC control frames"));
    EXPECT_TRUE(texts.contains("Non-MAC control frames"));
    EXPECT_FALSE(texts.contains("&Error filter"));

    OffsetEditDialog offsets(nullptr, {});
    auto edits = offsets.findChildren<QLineEdit*>();
    ASSERT_GE(edits.size(), 4);
    EXPECT_EQ(edits[1]->maxLength(), 6);
    edits[1]->setText("18000");
    offsets.accept();
    EXPECT_EQ(offsets.result(), QDialog::Accepted);
    EXPECT_EQ(offsets.Terms().front().offset, 18000u);

    if (const char* folder = std::getenv("ZW_UI_SHOTS")) {
      editor.grab().save(QString(folder) + "/ring-filter-editor.png");
      offsets.grab().save(QString(folder) + "/ring-offset-filter.png");
    }
  }
  SelectEdition(previous);
  SetPrefsStores(nullptr);
}

}  // namespace
}  // namespace zx
