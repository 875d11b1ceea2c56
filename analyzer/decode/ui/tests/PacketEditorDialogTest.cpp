// The packet editor on screen (offscreen): the send packet in hex beside its decode, typing
// through the hex model, the decode made again after a quiet second, the selection text, OK
// storing the bytes and Cancel leaving them, a send that cannot go out reported. With
// ZW_SHOT_DIR set the editor is also saved as a picture to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/capture/Board.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/decode/tests/PacketListSupport.h"
#include "analyzer/decode/ui/DecodeTextWindow.h"
#include "analyzer/decode/ui/PacketEditorDialog.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

using namespace test;

class PacketEditorTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetUpEnv();
    UseScripts(ZW_DECODES_SOURCE_DIR);
  }
  void TearDown() override { TearDownEnv(); }
  zw::test::TestFolder data_;
  TAdapterInfo adapter_{AdapterKeyName{'9'}};  // never opened: the board cannot send
  TBoard board_{adapter_};
};

// The editor opens inside the screen, its buttons included, on a screen smaller than the size it
// asks for (900 pixels wide on the 800-pixel offscreen screen, Cancel off the edge).
TEST_F(PacketEditorTest, TheEditorFitsTheScreen) {
  TSendMgr mgr(board_, data_ / "SndPkt.dat");
  ASSERT_TRUE(mgr.SetSendPacket(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80)));
  PacketEditorDialog editor(nullptr, mgr);
  editor.show();
  QTest::qWait(20);
  const QRect screen = editor.screen()->availableGeometry();
  ASSERT_LT(screen.width(), 900) << "the screen leaves room for the editor's own size: nothing to check";
  EXPECT_TRUE(screen.contains(editor.frameGeometry()));
  for (QPushButton* button : editor.findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
  }
}

// The editor's Help button shows the program's help, as every dialog's does.
TEST_F(PacketEditorTest, HelpShowsTheProgramsHelp) {
  TSendMgr mgr(board_, data_ / "SndPkt.dat");
  int shown = 0;
  SetDialogHelp([&shown] { ++shown; });
  {
    PacketEditorDialog editor(nullptr, mgr);
    QPushButton* help = nullptr;
    for (QPushButton* b : editor.findChildren<QPushButton*>()) {
      if (b->text().remove('&') == QStringLiteral("Help")) help = b;
    }
    ASSERT_NE(help, nullptr);
    help->click();
  }
  SetDialogHelp({});
  EXPECT_EQ(shown, 1);
}

TEST_F(PacketEditorTest, TypingEditsTheBytesAndOkStoresThem) {
  TSendMgr mgr(board_, data_ / "SndPkt.dat");
  const auto frame = IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80);
  ASSERT_TRUE(mgr.SetSendPacket(frame));
  {
    PacketEditorDialog editor(nullptr, mgr);
    editor.show();
    EXPECT_EQ(editor.Hex()->toPlainText().size(), static_cast<qsizetype>(frame.size() * 3));
    const int decodes = editor.Decode()->Model().DecodeCount();
    EXPECT_GE(decodes, 1);
    EXPECT_NE(editor.Decode()->toPlainText().indexOf(QStringLiteral("IP")), -1) << "the decode shows";
    if (const QByteArray dir = qgetenv("ZW_SHOT_DIR"); !dir.isEmpty()) {
      editor.grab().save(QDir(QString::fromUtf8(dir)).filePath("packet-editor.png"));
    }

    // Overtype the first byte with "\A" (0x41) through the keyboard.
    QTextCursor cursor = editor.Hex()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor.Hex()->setTextCursor(cursor);
    QTest::keyClicks(editor.Hex(), QStringLiteral("\\A"));
    ASSERT_EQ(editor.Bytes().size(), frame.size());
    EXPECT_EQ(editor.Bytes()[0], 0x41);
    for (int i = 0; i < 4; ++i) editor.Tick();
    EXPECT_EQ(editor.Decode()->Model().DecodeCount(), decodes) << "not before a quiet second";
    editor.Tick();
    EXPECT_EQ(editor.Decode()->Model().DecodeCount(), decodes + 1);
    EXPECT_EQ(editor.SelectionLabel()->text(), "1 through 1");

    editor.CmSend();
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, kSendFailedText);
    editor.reject();
  }
  EXPECT_EQ(mgr.SendPacket(), frame) << "Cancel leaves the send packet";

  PacketEditorDialog editor(nullptr, mgr);
  editor.Hex()->selectAll();
  QTest::keyClick(editor.Hex(), Qt::Key_Delete);
  EXPECT_TRUE(editor.Bytes().empty());
  editor.Hex()->Type(QStringLiteral("ab"));
  editor.CmOk();
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_EQ(mgr.SendPacket(), (std::vector<std::uint8_t>{0xAB}));
  TSendMgr reread(board_, data_ / "SndPkt.dat");
  EXPECT_EQ(reread.SendPacket(), (std::vector<std::uint8_t>{0xAB}));
}

}  // namespace
}  // namespace zx
