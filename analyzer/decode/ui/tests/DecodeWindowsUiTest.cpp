// The decode windows on screen (offscreen): the rich text in a QTextDocument with its formats
// and hostile names as plain characters, the packet view's buttons, caption, summary button and
// closing, Save Packet and its message, the "Select Decoder" dialog's list, default and Help, and
// the packet list's painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecodeText.h"
#include "analyzer/decode/RichText.h"
#include "analyzer/decode/tests/PacketListSupport.h"
#include <QTextEdit>

#include "analyzer/decode/ui/DecodeTextWindow.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "analyzer/decode/ui/PacketViewWindow.h"
#include "analyzer/decode/ui/RichTextDocument.h"
#include "analyzer/decode/ui/SelectDecoderDialog.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zx {
namespace {

using namespace test;

// The one application of the decode window tests.
QApplication& App() { return zw::test::QtTestApp(); }

TEST(RichTextDocumentTest, FormatsAndHostileNames) {
  App();
  std::string body = "\\plain\\b\\cf2\\fs18 Bold red\\plain\\cf0\\fs18  name: ";
  DecodeState().rtf = true;
  AppendEscapedText(body, "<img src=\"file:///etc/passwd\"><b>x</b>{\\b}");
  AppendLineEnd(body);
  DecodeState().rtf = false;
  body += "\\plain\\ul\\cf4\\fs16 next";
  QTextDocument doc;
  FillRichTextDocument(doc, std::string(GetRtfHeader()) + body + std::string(GetRtfTrailer()), QFont("Monospace"),
                       QColor(1, 2, 3));
  EXPECT_EQ(doc.toPlainText().toStdString(), "Bold red name: <img src=\"file:///etc/passwd\"><b>x</b>{\\b}\nnext");
  EXPECT_EQ(doc.blockCount(), 2);
  QTextCursor at(&doc);
  at.setPosition(2);
  EXPECT_TRUE(at.charFormat().font().bold());
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(255, 0, 0));
  at.setPosition(12);
  EXPECT_FALSE(at.charFormat().font().bold());
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(1, 2, 3));  // the window's colour
  at.setPosition(doc.lastBlock().position() + 2);
  EXPECT_TRUE(at.charFormat().font().underline());
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(0, 0, 255));
  EXPECT_DOUBLE_EQ(at.charFormat().font().pointSizeF(), 8.0);
  // Nothing in the text became markup: no image, no other format.
  EXPECT_EQ(doc.toHtml().count(QStringLiteral("<img")), 0);
}

class DecodeUiTest : public ::testing::Test, protected PacketListEnv {
 protected:
  void SetUp() override {
    App();
    SetUpEnv();
    UseScripts(ZW_DECODES_SOURCE_DIR);
    for (int i = 0; i < 6; ++i) Add(IpFrame(kMacB, kMacA, kIp1, kIp2, 6, 1025, 80), 1000u * static_cast<unsigned>(i));
    MakeList();
  }
  void TearDown() override { TearDownEnv(); }
  TBroadcaster captureWindow;
};

TEST_F(DecodeUiTest, PacketViewButtonsCaptionAndClosing) {
  PutPrefInt("Decode", "DecodeRaw", 0);
  auto* view = new TPacketView(*list, captureWindow, nullptr);
  view->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TPacketView> alive(view);
  view->show();
  view->Model().ShowPacket(0);
  EXPECT_EQ(view->windowTitle().toStdString(), "Packet #1");
  EXPECT_EQ(view->RawButton()->text().toStdString(), "&Raw");
  EXPECT_FALSE(view->SummaryButton()->isEnabled());
  // The window shows the characters of the decode's rich text.
  EXPECT_NE(view->DecodeWindow()->toPlainText().indexOf(QStringLiteral("10.0.0.2")), -1);
  EXPECT_EQ(view->DecodeWindow()->toPlainText().toStdString(),
            RichTextPlain(view->Model().DecodeWindow().Decoded()->Text()));
  view->NextButton()->click();
  EXPECT_EQ(view->Model().Row(), 1);
  EXPECT_EQ(list->SelectedRows(), (std::vector<std::uint32_t>{1}));
  view->RawButton()->click();
  EXPECT_EQ(view->RawButton()->text().toStdString(), "&Decode");
  EXPECT_EQ(view->Model().DecodeWindow().DecoderName(), "Ether Generic");
  // Undo, cut, paste and delete are never offered; select all is.
  CommandState state;
  for (int id : {24321, 24322, 24324, 24325}) {
    ASSERT_TRUE(view->DecodeWindow()->QueryCommand(id, state));
    EXPECT_FALSE(state.enabled) << id;
  }
  ASSERT_TRUE(view->DecodeWindow()->DoCommand(1106));
  EXPECT_TRUE(view->DecodeWindow()->textCursor().hasSelection());
  // Go To through its dialog's replacement.
  view->runGoto = [](std::uint32_t proposed) -> std::optional<std::uint32_t> { return proposed + 3; };
  ASSERT_TRUE(view->DoCommand(1109));
  EXPECT_EQ(view->Model().Row(), 4);  // proposed: the selected row 1
  // The list emptied: the view closes when the capture window announces its rows.
  list->Clear();
  captureWindow.Broadcast(ListUpdatedCode, 0);
  ASSERT_FALSE(alive.isNull());
  EXPECT_FALSE(alive->isVisible());
  delete alive.data();
}

// Printing the capture window's selected packets: one hidden single-packet window shows each
// packet in turn and gives its decode text; it goes when the job ends.
TEST_F(DecodeUiTest, PacketsPrintFromOneHiddenPacketWindow) {
  PutPrefInt("Decode", "DecodeRaw", 0);
  DecodePacketList packets(*doc, {});
  for (std::uint32_t i = 0; i < doc->GetPacketCount(); ++i) packets.List().AddPacket(i);
  EXPECT_EQ(packets.PrintWindowForRow(0), nullptr);  // no capture window: no packet windows
  packets.SetCaptureWindow(&captureWindow);
  const std::size_t open = TPacketView::OpenWindows().size();
  auto* first = qobject_cast<QTextEdit*>(packets.PrintWindowForRow(0));
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->isVisible());
  EXPECT_NE(first->toPlainText().indexOf(QStringLiteral("10.0.0.2")), -1);
  ASSERT_EQ(TPacketView::OpenWindows().size(), open + 1);
  const TPacketView* window = TPacketView::OpenWindows().back();
  EXPECT_EQ(window->windowTitle().toStdString(), "Packet #1");
  EXPECT_EQ(packets.PrintWindowForRow(4), first);  // the same window, now on the fifth packet
  EXPECT_EQ(window->windowTitle().toStdString(), "Packet #5");
  packets.EndPrintWindows();
  EXPECT_EQ(TPacketView::OpenWindows().size(), open);
}

// The message box that `act` shows (closed once it is up, waiting up to 30 s for it): its
// caption and text, both empty when none came.
struct Box {
  std::string caption;
  std::string text;
};
Box BoxShownBy(const std::function<void()>& act) {
  Box shown;
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr && ++polls < 1500) return;
    poll.stop();
    if (box == nullptr) return;
    shown = {box->windowTitle().toStdString(), box->text().toStdString()};
    box->accept();
  });
  poll.start(20);
  act();
  poll.stop();
  return shown;
}

TEST_F(DecodeUiTest, GotoDialogKeepsABadEntryOpen) {
  TPacketView view(*list, captureWindow, nullptr);
  GotoDlg dialog(view.Model(), 1, nullptr);
  EXPECT_EQ(dialog.Entry()->text().toStdString(), "2");
  // A number beyond the rows: the program's message, captioned with its title, and the dialog
  // stays open with the entry selected.
  dialog.show();
  for (const char* text : {"7", "0", "x"}) {
    SCOPED_TRACE(text);
    dialog.Entry()->setText(QString::fromUtf8(text));
    const Box box = BoxShownBy([&dialog] { dialog.accept(); });
    EXPECT_EQ(box.caption, CurrentEdition().productTitle);
    EXPECT_EQ(box.text, "Enter a packet number from 1 to 6.");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Entry()->selectedText().toStdString(), text);
  }
  dialog.Entry()->setText(QStringLiteral("6"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ChosenRow(), 5u);
}

// Save Packet writes the decode text through a temporary beside the chosen file: on a full disk
// the file it was to replace stays whole (the text is longer than what the old file's space gives
// back) and the message names the file and the cause; with room the file is replaced. No
// temporary is left either way.
TEST_F(DecodeUiTest, SavePacketReplacesTheFileWholeOrLeavesItAsItWas) {
  zw::test::TinyTmpfs disk;
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  PutPrefInt("Decode", "DecodeRaw", 1);  // the hex lines of a long frame: several pages of text
  std::vector<std::uint8_t> frame = IpFrame(kMacB, kMacA, kIp1, kIp2, 17, 1025, 53);
  frame.resize(1514, 0x5A);
  Add(frame, 9000);
  MakeList();
  TPacketView view(*list, captureWindow, nullptr);
  view.Model().ShowPacket(6);
  const std::string text = RichTextPlain(view.Model().DecodeWindow().Decoded()->Text());
  ASSERT_GT(text.size(), 4096u);  // more than the page the old file gives back

  const std::filesystem::path file = disk / "packet.txt";
  const std::string old = "the packet saved before\r\n";
  zw::test::WriteFile(file, old);
  SetFileDialogRunner([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(file.string()));
    return int(QDialog::Accepted);
  });
  struct Case {
    bool full;
    std::string contents;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {true, old, {"The packet could not be saved.\r\n\r\nCannot save \"" + file.string() + "\": No space left on device"}},
      {false, text, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full ? "full disk" : "room");
    sink.Clear();
    if (c.full) disk.Fill();
    else disk.Free();
    ASSERT_TRUE(view.DoCommand(cmd::SaveSelectedPackets));
    EXPECT_EQ(zw::test::ReadFile(file), c.contents);
    std::vector<std::string> shown;
    for (const auto& m : sink.shown()) shown.push_back(m.text);
    EXPECT_EQ(shown, c.messages);
    const std::vector<std::string> expected =
        c.full ? std::vector<std::string>{"filler", "packet.txt"} : std::vector<std::string>{"packet.txt"};
    EXPECT_EQ(disk.Names(), expected);
  }
  SetFileDialogRunner({});
}

TEST(SelectDecoderDialogTest, ListDefaultAndDoubleClick) {
  App();
  DecoderChoice choice({"TCP Telnet", "<b>TCP FTP</b>", "TCP HTTP"}, 1);
  WHOAdlog dialog(choice, nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Select Decoder");
  ASSERT_EQ(dialog.List()->count(), 3);
  EXPECT_EQ(dialog.List()->item(1)->text().toStdString(), "<b>TCP FTP</b>");
  EXPECT_EQ(dialog.List()->currentRow(), 1);
  EXPECT_TRUE(dialog.UseButton()->isEnabled());
  Q_EMIT dialog.List()->itemDoubleClicked(dialog.List()->item(2));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(choice.Answer(true), 2);

  DecoderChoice none({"A", "B"}, -1);
  WHOAdlog empty(none, nullptr);
  EXPECT_FALSE(empty.UseButton()->isEnabled());

  // Help opens the program's help, as every dialog's Help does, and shows no message of its own.
  int helpShown = 0;
  SetDialogHelp([&helpShown] { ++helpShown; });
  WHOAdlog helped(choice, nullptr);
  QPushButton* help = nullptr;
  for (QPushButton* b : helped.findChildren<QPushButton*>()) {
    if (b->text().remove('&') == QStringLiteral("Help")) help = b;
  }
  ASSERT_NE(help, nullptr);
  const Box box = BoxShownBy([help] { help->click(); });
  SetDialogHelp({});
  EXPECT_EQ(helpShown, 1);
  EXPECT_EQ(box.text, "");
}

TEST_F(DecodeUiTest, PacketListPaintsOnlyVisibleRowsInItsColumns) {
  DecodePacketList packets(*doc, {});
  packets.View()->resize(600, 120);
  packets.View()->show();
  for (std::uint32_t i = 0; i < doc->GetPacketCount(); ++i) packets.List().AddPacket(i);
  packets.RowsAdded();
  ASSERT_EQ(packets.View()->model()->rowCount(), 6);
  const QImage image = packets.ListView()->grab().toImage();
  EXPECT_GT(packets.ListView()->RowsPainted(), 0);
  EXPECT_LE(packets.ListView()->RowsPainted(), 12);
  EXPECT_EQ(packets.ListView()->RowWidth(), packets.ColumnHeader()->Items().TotalWidth());
  // A divider drag writes the new width into the column table.
  const auto id = packets.ColumnHeader()->Items().GetValue(1);
  ASSERT_TRUE(id.has_value());
  packets.ColumnHeader()->Items().SetWidth(1, 211);
  packets.ColumnHeader()->Items().dividerDragEnded(1, 211);
  bool found = false;
  for (const PacketColumnEntry& e : PacketColumnTable()) {
    if (e.columnId == *id) {
      found = true;
      EXPECT_EQ(e.width, 211);
    }
  }
  EXPECT_TRUE(found);
  (void)image;
}

}  // namespace
}  // namespace zx
