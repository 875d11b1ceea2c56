// The capture option dialogs as the user drives them: the enabling of the full-buffer controls,
// the range message at OK with the focus back on the edit, the resize question, and the speed
// dialog's radios. With ZW_SHOT_DIR set each dialog is also saved as a picture to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/capture/ui/CaptureOptionDialogs.h"
#include "analyzer/capture/ui/tests/CaptureUiTestApp.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TypeInField.h"

namespace zx {
namespace {

template <typename W>
W* Control(QWidget& dialog, int id) {
  for (W* w : dialog.findChildren<W*>()) {
    if (ControlIdOf(w) == id) return w;
  }
  return nullptr;
}

void Shot(QWidget& w, const char* name) {
  const QByteArray dir = qgetenv("ZW_SHOT_DIR");
  if (dir.isEmpty()) return;
  w.adjustSize();
  w.grab().save(QDir(QString::fromUtf8(dir)).filePath(QString::fromUtf8(name)));
}

class CaptureOptionDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CaptureUiTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    SetMessageOwner(&messages_, "CableVane");
  }
  void TearDown() override { SetMessageOwner(nullptr, {}); }
  zw::RecordingMessageSink messages_;
};

TEST_F(CaptureOptionDialogsTest, FullBufferControlsFollowTheRadios) {
  PutPrefInt("Capture", "DiscardWhenFull", 0);
  TCaptureOptionsDialog dialog(nullptr, 1 << 20);
  ASSERT_NE(Control<QWidget>(dialog, 116), nullptr) << "controls carry their ids";
  auto* continuous = Control<QRadioButton>(dialog, 102);
  auto* stop = Control<QRadioButton>(dialog, 101);
  auto* store = Control<QRadioButton>(dialog, 105);
  auto* setFile = Control<QWidget>(dialog, 107);
  EXPECT_TRUE(stop->isChecked());
  EXPECT_FALSE(store->isEnabled());
  EXPECT_TRUE(setFile->isEnabled());
  continuous->click();
  EXPECT_TRUE(store->isEnabled());
  stop->click();
  EXPECT_FALSE(store->isEnabled());
  EXPECT_TRUE(setFile->isEnabled()) << "the file controls stay as they were";
  EXPECT_FALSE(Control<QSpinBox>(dialog, 113)->isEnabled());
  Control<QCheckBox>(dialog, 112)->click();
  EXPECT_TRUE(Control<QSpinBox>(dialog, 113)->isEnabled());
  Shot(dialog, "capture-buffer-options.png");
}

TEST_F(CaptureOptionDialogsTest, OkReportsTheRangeAndAsksBeforeResizing) {
  TCaptureOptionsDialog dialog(nullptr, 4096);
  dialog.show();
  auto* buffer = Control<QLineEdit>(dialog, 116);
  buffer->setText(QStringLiteral("255"));
  dialog.CmOk();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, "Value is not in the range 256 to 4096.");
  EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
  // The refused field has the focus, its text selected: what the user types next replaces it.
  EXPECT_EQ(dialog.focusWidget(), buffer);
  EXPECT_EQ(buffer->selectedText(), QStringLiteral("255"));

  messages_.Clear();
  buffer->setText(QStringLiteral("2048"));
  messages_.Answer(zw::idb::No);
  dialog.CmOk();
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].text, kResizeBufferQuestion);
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 1024);
  messages_.Answer(zw::idb::Yes);
  dialog.CmOk();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(GetPrefInt("Capture", "BufferSize", 0), 2048);
}

// A number typed into a field stays what was typed when the user clicks OK: one out of the range
// is refused with the range named and the focus back on it, never cut or put back unsaid.
TEST_F(CaptureOptionDialogsTest, ANumberOutOfItsRangeIsRefusedAsTypedWhenOkIsClicked) {
  const Edition& previous = CurrentEdition();
  const struct {
    const Edition* edition;
    int field;
    const char* typed;
    const char* message;
  } cases[] = {
      {&TokenRingEdition(), 113, "20000", "Value is not in the range 18 to 18000."},
      {&TokenRingEdition(), 113, "17", "Value is not in the range 18 to 18000."},
      {&EthernetEdition(), 113, "15180", "Value is not in the range 14 to 1518."},
      {&EthernetEdition(), 113, "", "Value is not in the range 14 to 1518."},
      {&EthernetEdition(), 109, "100000", "Value is not in the range 1 to 10000."},
      {&EthernetEdition(), 109, "0", "Value is not in the range 1 to 10000."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
    SelectEdition(*c.edition);
    messages_.Clear();
    PutPrefInt("Capture", "DiscardWhenFull", 0);
    PutPrefInt("Capture", "SlicingOn", 1);
    PutPrefInt("Capture", "SliceLength", 64);
    TCaptureOptionsDialog dialog(nullptr, 1 << 20);
    dialog.show();
    auto* field = Control<QSpinBox>(dialog, c.field);
    QLineEdit* text = &zw::test::FieldText(*field);
    zw::test::TypeInField(*field, c.typed);
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(messages_.shown().size(), 1u);
    EXPECT_EQ(messages_.shown()[0].text, c.message);
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
    EXPECT_EQ(text->text(), c.typed);
    EXPECT_EQ(dialog.focusWidget(), field);
    EXPECT_EQ(text->selectedText(), c.typed);
    EXPECT_EQ(GetPrefInt("Capture", "SliceLength", 0), 64);
    EXPECT_EQ(GetPrefInt("Capture", "MaxFileSize", 0), 10);
  }
  SelectEdition(previous);
}

TEST_F(CaptureOptionDialogsTest, SpeedDialogShowsAStoredOtherSpeed) {
  TNetworkSpeedDialog dialog(nullptr, 4000);
  auto* other = Control<QSpinBox>(dialog, 105);
  EXPECT_TRUE(Control<QRadioButton>(dialog, 104)->isChecked());
  EXPECT_TRUE(other->isEnabled());
  EXPECT_EQ(other->value(), 4000);
  Shot(dialog, "network-speed.png");
  Control<QRadioButton>(dialog, 103)->click();
  EXPECT_FALSE(other->isEnabled());
  dialog.CmOk();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Speed(), 100000);
}

TEST_F(CaptureOptionDialogsTest, TheRingsSpeedDialogOffersFourAndSixteenMegabits) {
  const Edition& previous = CurrentEdition();
  SelectEdition(TokenRingEdition());
  TNetworkSpeedDialog dialog(nullptr, 4000);
  EXPECT_TRUE(Control<QRadioButton>(dialog, 102)->isChecked());
  EXPECT_EQ(Control<QRadioButton>(dialog, 102)->text(), "4 Mbits/s");
  EXPECT_EQ(Control<QRadioButton>(dialog, 103)->text(), "16 Mbits/s");
  EXPECT_FALSE(Control<QSpinBox>(dialog, 105)->isEnabled());
  Shot(dialog, "network-speed-ring.png");
  Control<QRadioButton>(dialog, 103)->click();
  dialog.CmOk();
  EXPECT_EQ(dialog.Speed(), 16000);
  SelectEdition(previous);
}

}  // namespace
}  // namespace zx
