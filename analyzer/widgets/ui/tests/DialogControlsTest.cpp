// The address field's Qt adapter (typing free, the strict check at OK with the error dialog),
// the colour and picture controls, and the display options sheet as a user drives it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "analyzer/base/Validators.h"
#include "analyzer/widgets/ListBoxModel.h"
#include "analyzer/widgets/ui/AddressValidator.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/widgets/ui/DisplayOptionsSheet.h"
#include "analyzer/widgets/ui/PacketColumnList.h"
#include "analyzer/widgets/ui/QtColors.h"
#include "analyzer/widgets/ui/tests/WidgetsUiTestSupport.h"
#include "analyzer/base/Messages.h"
#include "platform/MessageBox.h"
#include "platform/testing/AccessKeyTexts.h"
#include "platform/testing/TypeInField.h"
#include "platform/ui/EntryFields.h"
#include "platform/testing/PageKeys.h"

namespace zx {
namespace {

using AddressEdit = test::UiPrefsFixture;

TEST_F(AddressEdit, InvalidAddressIsRefusedAtOkWithTheErrorDialog) {
  QWidget dialog;
  auto* edit = new QLineEdit(QStringLiteral("not an address"), &dialog);
  auto* label = new QLabel(&dialog);
  auto* examples = new QLabel(&dialog);
  AddressFieldBinding field(edit, label, examples);
  field.Attach(kMediaIPAddr);
  EXPECT_EQ(edit->text(), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(label->text(), QStringLiteral("&Address:"));
  EXPECT_TRUE(examples->text().contains(QStringLiteral("*.*.*.33")));

  // Typing is free: a half-typed address stays in the edit.
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("10.1.2.300"));
  EXPECT_EQ(edit->text(), QStringLiteral("10.1.2.300"));

  // OK: the real dialog opens modally with the text and the kind's examples.
  QString shownError, shownExamples, caption;
  QTimer::singleShot(0, [&] {
    auto* error = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(error, nullptr);
    auto* dlg = static_cast<AddrErrDlg*>(error);
    caption = dlg->windowTitle();
    shownError = dlg->ErrorText();
    shownExamples = dlg->ExamplesText();
    dlg->accept();
  });
  EXPECT_FALSE(field.CheckAtOk(&dialog));
  EXPECT_EQ(caption, QStringLiteral("Error"));
  EXPECT_EQ(shownError,
            QStringLiteral("\"10.1.2.300\" must be either a valid IP address or the name of an IP address"));
  EXPECT_EQ(shownExamples.count('\n'), 2);
  EXPECT_FALSE(shownExamples.contains('\r'));

  // A good text passes without a dialog; typing is free again afterwards.
  edit->setText(QStringLiteral("10.1.2.3"));
  int dialogs = 0;
  field.runErrorDialog = [&](AddrErrDlg&) { ++dialogs; };
  EXPECT_TRUE(field.CheckAtOk(&dialog));
  EXPECT_EQ(dialogs, 0);
  // A change of kind: the text is checked against the new kind.
  field.Attach(kMediaEtherAddr);
  EXPECT_EQ(edit->text(), QStringLiteral("00:00:00:00:00:00"));
}

using ColorControlsView = test::UiPrefsFixture;

TEST_F(ColorControlsView, WellsAndSelectorsFollowClicksAndTheDialogsAnswer) {
  ColorTableArray custom{};
  TColorWell well(nullptr, custom);
  std::vector<int> notices;
  well.Model().notify = [&](int code) { notices.push_back(code); };
  well.resize(40, 20);
  std::optional<ColorRef> answer;
  well.chooser = [&](ColorRef, ColorTableArray&) { return answer; };
  QTest::mouseClick(&well, Qt::LeftButton);
  EXPECT_TRUE(notices.empty());  // cancelled
  answer = MakeColorRef(0x10, 0x20, 0x30);
  QTest::mouseClick(&well, Qt::LeftButton);
  EXPECT_EQ(notices, std::vector<int>{1});
  EXPECT_EQ(test::PixelOf(&well, {20, 10}), QColor(0x10, 0x20, 0x30));

  std::array<ColorRef, 16> colors{};
  for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = MakeColorRef(std::uint8_t(i * 16), 0, 0);
  TColorSelector selector(nullptr, colors, custom, 0);
  selector.resize(160, 20);
  notices.clear();
  selector.Model().notify = [&](int code) { notices.push_back(code); };
  QTest::mouseClick(&selector, Qt::LeftButton, {}, QPoint(155, 10));
  EXPECT_EQ(selector.Selection(), 15);
  EXPECT_EQ(test::PixelOf(&selector, {75, 10}), QColor(7 * 16, 0, 0));
  selector.chooser = [](ColorRef, ColorTableArray&) { return std::optional<ColorRef>(0x00FF00); };
  QTest::mouseDClick(&selector, Qt::LeftButton, {}, QPoint(75, 10));
  EXPECT_EQ(colors[7], 0x00FF00u);
  EXPECT_EQ(notices.back(), kColorEdited);
}

TEST_F(ColorControlsView, PicturesShowWhiteAsTheButtonFaceAndCelsRepaintOnlyOnChange) {
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::white);
  picture.setPixelColor(3, 3, Qt::red);
  TBitmapControl plain(nullptr, picture, 0);
  TBitmapControl faced(nullptr, picture, 4);
  plain.resize(20, 10);
  faced.resize(20, 10);
  EXPECT_EQ(test::PixelOf(&plain, {10, 8}), QColor(Qt::white));
  EXPECT_EQ(test::PixelOf(&faced, {10, 8}), faced.palette().color(QPalette::Button));
  EXPECT_EQ(test::PixelOf(&faced, {3, 3}), QColor(Qt::red));

  QImage strip(20, 10, QImage::Format_RGB32);
  strip.fill(Qt::blue);
  CelButton cel(nullptr, strip, 2);
  cel.resize(30, 20);
  cel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cel));
  QApplication::processEvents();
  QApplication::processEvents();
  const int before = cel.Repaints();
  cel.SetCel(0);
  QApplication::processEvents();
  EXPECT_EQ(cel.Repaints(), before);
  cel.SetCel(1);
  QApplication::processEvents();
  EXPECT_GT(cel.Repaints(), before);
}

struct SheetFixture : test::UiPrefsFixture {
  std::vector<std::string> host;
  DisplayOptionsHost Host() {
    DisplayOptionsHost h;
    h.showToolBar = [this](bool on) { host.push_back(on ? "tool bar on" : "tool bar off"); };
    h.showStatusBar = [this](bool on) { host.push_back(on ? "status bar on" : "status bar off"); };
    h.setRecentFilesLimit = [this](int n) { host.push_back("recent " + std::to_string(n)); };
    return h;
  }
  void SetUp() override {
    test::UiPrefsFixture::SetUp();
    DisplayOptionsLastPage() = 0;
    ResetPacketColumnTable(Medium::Ethernet);
  }
  void TearDown() override {
    DisplayOptionsLastPage() = 0;
    ResetPacketColumnTable(Medium::Ethernet);
    test::UiPrefsFixture::TearDown();
  }
};

// Display Options turns its pages by the page keys with the focus on the buttons beside the pages
// too (OK, Cancel, Apply once a change made it usable, Help), and no key presses the button.
TEST_F(SheetFixture, PageKeysTurnThePagesFromTheButtons) {
  TDisplayOptionsPropertySheet sheet(nullptr, Medium::Ethernet, Host(), [] {});
  sheet.ListViews().stripes->click();
  ASSERT_TRUE(sheet.ApplyButton()->isEnabled());
  EXPECT_EQ(zw::test::PageKeyMissesFromTheButtons(*sheet.Tabs()), std::vector<std::string>{});
  sheet.reject();
}

TEST_F(SheetFixture, ApplyReachesOpenListsAtOnceAndCancelUndoesIt) {
  TMyListBoxModel openList;
  openList.Display().Setup();
  {
    TDisplayOptionsPropertySheet sheet(nullptr, Medium::Ethernet, Host());
    sheet.show();
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    sheet.Tabs()->setCurrentIndex(3);
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());      // filling the wells changed nothing
    EXPECT_FALSE(sheet.ListViews().width->isEnabled());  // stripes are off
    sheet.ListViews().stripes->click();
    EXPECT_TRUE(sheet.ListViews().width->isEnabled());
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    sheet.ListViews().width->setValue(3);

    sheet.Tabs()->setCurrentIndex(2);
    TPacketColumnList* columns = sheet.ColumnList();
    QApplication::processEvents();
    QTest::mouseClick(columns->viewport(), Qt::LeftButton, {}, columns->CheckBoxRect(1).center());

    sheet.ApplyButton()->click();
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    EXPECT_TRUE(openList.DisplaySettings().showStripes);
    EXPECT_EQ(openList.DisplaySettings().stripeWidth, 3);
    EXPECT_EQ(PacketColumnTable()[1].visible, 0);

    sheet.CancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
  }
  EXPECT_FALSE(openList.DisplaySettings().showStripes);
  EXPECT_EQ(openList.DisplaySettings().stripeWidth, 1);
  EXPECT_EQ(PacketColumnTable(), DefaultPacketColumns(Medium::Ethernet));
  EXPECT_TRUE(host.empty());  // the Workspace page was never shown

  // The next opening starts on the last page.
  TDisplayOptionsPropertySheet again(nullptr, Medium::Ethernet, Host());
  EXPECT_EQ(again.Tabs()->currentIndex(), 2);
}

// Apply has an access key of its own in either edition's sheet (Alt+A is "Ask before discarding
// packets"): pressed from a page's field it applies, and the sheet stays open.
TEST_F(SheetFixture, ApplyHasAnAccessKeyOfItsOwn) {
  for (const Medium medium : {Medium::Ethernet, Medium::TokenRing}) {
    SCOPED_TRACE(static_cast<int>(medium));
    TMyListBoxModel openList;
    openList.Display().Setup();
    TDisplayOptionsPropertySheet sheet(nullptr, medium, Host());
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    for (int page = 0; page < sheet.Tabs()->count(); ++page) sheet.Tabs()->setCurrentIndex(page);
    const QKeySequence key = QKeySequence::mnemonic(sheet.ApplyButton()->text());
    ASSERT_FALSE(key.isEmpty()) << sheet.ApplyButton()->text().toStdString();
    const char letter = static_cast<char>(key[0].key() & 0x7f);
    const auto keys = zw::test::AccessKeyTexts(sheet);
    EXPECT_EQ(keys.at(letter).size(), 1u) << "Alt+" << letter << " is shared";

    sheet.Tabs()->setCurrentIndex(3);
    sheet.ListViews().stripes->click();
    ASSERT_TRUE(sheet.ApplyButton()->isEnabled());
    sheet.ListViews().width->setFocus();
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key[0].key()), Qt::AltModifier);
    // The key presses the button as a click would, which lets go of it a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.ApplyButton()->isEnabled(); }, 30000));
    EXPECT_TRUE(openList.DisplaySettings().showStripes);
    EXPECT_TRUE(sheet.isVisible());
    sheet.CancelButton()->click();
  }
}

// A number typed out of its range stays as typed; OK and Apply refuse it with the range named,
// its page up and the field selected, and write nothing.
TEST_F(SheetFixture, NumbersOutOfTheirRangeAreRefusedOnTheirPage) {
  zw::RecordingMessageSink messages;
  SetMessageOwner(&messages, "CableVane");
  PutPrefInt("Workspace", "SaveMRU", 5);
  TDisplayOptionsPropertySheet sheet(nullptr, Medium::Ethernet, Host());
  sheet.show();
  sheet.Tabs()->setCurrentIndex(3);
  sheet.ListViews().stripes->click();
  sheet.Tabs()->setCurrentIndex(4);
  const struct {
    zw::NumberSpinBox* field;
    int page;
    const char* typed;
    bool ok;  // OK, else Apply
  } cases[] = {{sheet.ListViews().width, 3, "15", true},
               {sheet.ListViews().width, 3, "0", false},
               {sheet.Workspace().saveMru, 4, "", true},
               {sheet.Workspace().saveMru, 4, "100", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.ok ? " OK" : " Apply"));
    messages.Clear();
    QLineEdit* text = &zw::test::FieldText(*c.field);
    sheet.Tabs()->setCurrentIndex(c.page);
    zw::test::TypeInField(*c.field, c.typed);
    sheet.Tabs()->setCurrentIndex(0);
    (c.ok ? sheet.OkButton() : sheet.ApplyButton())->click();
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Value is not in the range 1 to 10.");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), c.page);
    EXPECT_EQ(text->selectedText(), c.typed);
    EXPECT_EQ(GetPrefInt("Display", "ShowStripes", 0), 0) << "nothing is written";
    zw::test::TypeInField(*c.field, "4");
  }
  sheet.OkButton()->click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(GetPrefInt("Display", "StripeWidth", 0), 4);
  EXPECT_EQ(GetPrefInt("Workspace", "SaveMRU", 0), 4);
  SetMessageOwner(nullptr, {});
}

TEST_F(SheetFixture, OkWritesTheShownPagesFromTheControls) {
  PutPrefInt("Workspace", "SaveMRU", 5);
  TDisplayOptionsPropertySheet sheet(nullptr, Medium::Ethernet, Host());
  sheet.show();
  sheet.Format().color->setCurrentIndex(2);
  sheet.Tabs()->setCurrentIndex(1);
  QLineEdit* crc = sheet.FlagEdits()[1];
  crc->selectAll();
  QTest::keyClicks(crc, QStringLiteral("XY"));
  sheet.Tabs()->setCurrentIndex(4);
  sheet.Workspace().saveMru->setValue(3);
  sheet.Workspace().statusBar->click();
  sheet.OkButton()->click();
  EXPECT_EQ(GetPrefInt("Display", "ColorFormat", 0), 2);
  EXPECT_EQ(GetPrefString("Display", "PacketFlags", ""), "*XFRT");
  EXPECT_EQ(GetPrefInt("Workspace", "SaveMRU", 0), 3);
  EXPECT_EQ(GetPrefInt("Workspace", "ShowStatusBar", 1), 0);
  EXPECT_EQ(host, (std::vector<std::string>{"tool bar on", "status bar off", "recent 3"}));
  EXPECT_EQ(DisplayOptionsLastPage(), 4);
}

TEST_F(SheetFixture, TokenRingEditionShowsThreeFlagFields) {
  TDisplayOptionsPropertySheet sheet(nullptr, Medium::TokenRing, Host());
  sheet.Tabs()->setCurrentIndex(1);
  ASSERT_EQ(sheet.FlagEdits().size(), 3u);
  EXPECT_EQ(sheet.FlagEdits()[1]->text(), QStringLiteral("S"));
}

}  // namespace
}  // namespace zx
