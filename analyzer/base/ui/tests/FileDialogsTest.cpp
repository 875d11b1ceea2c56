// The file dialogs: the shared folder (changed by OK only), the caller's folder winning, the
// filter index and default extension copied back, centring, upper-case patterns, and sizes,
// types and dates shown whole.

#include "analyzer/base/ui/FileDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeView>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/base/ui/tests/UiTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/WindowFit.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UiTestApp();
    LastFileFolder().clear();
    fs::create_directories(folder.path() / "a");
    fs::create_directories(folder.path() / "b");
    std::ofstream(folder.path() / "a" / "TRACE1.PKT") << "x";
  }
  void TearDown() override {
    SetFileDialogRunner({});
    LastFileFolder().clear();
  }
  // Runs the dialog with a runner that records where it started, then picks `choose` (or
  // cancels when empty), with name filter `filter` (0-based) when not negative.
  int Run(bool save, FileDialogData& data, const std::string& choose, int filter = -1) {
    SetFileDialogRunner([&](QFileDialog& d) {
      startedIn = d.directory().absolutePath().toStdString();
      filters = d.nameFilters();
      position = d.pos();
      size = d.frameGeometry().size();
      acceptSave = d.acceptMode() == QFileDialog::AcceptSave;
      if (choose.empty()) return int(QDialog::Rejected);
      if (filter >= 0) d.selectNameFilter(d.nameFilters().at(filter));
      d.selectFile(QString::fromStdString(choose));
      return int(QDialog::Accepted);
    });
    if (save) return TMyFileSaveDialog(nullptr, data).DoExecute();
    return TMyFileOpenDialog(nullptr, data).DoExecute();
  }

  zw::test::TestFolder folder;
  std::string startedIn;
  QStringList filters;
  QPoint position;
  QSize size;
  bool acceptSave = false;
};

TEST_F(FileDialogsTest, OkSetsTheSharedFolderAndCancelLeavesIt) {
  FileDialogData open = MakeFileDialogData(FileChoice::OpenPacketOrTrace, EthernetEdition());
  const std::string chosen = (folder.path() / "a" / "TRACE1.PKT").string();
  EXPECT_EQ(Run(false, open, chosen, 1), kDialogOk);
  EXPECT_FALSE(acceptSave);
  EXPECT_EQ(open.fileName, chosen);
  EXPECT_EQ(open.filterIndex, 2);
  EXPECT_EQ(open.error, 0u);
  EXPECT_EQ(LastFileFolder(), (folder.path() / "a").string() + "/");
  EXPECT_TRUE(filters.at(1).contains("*.PKT"));

  // A dialog of the other kind, without a folder of its own, starts there.
  FileDialogData save = MakeFileDialogData(FileChoice::SaveFilters, EthernetEdition());
  save.flags = 0x12345678u & ~kOfnFileMustExist;
  const std::uint32_t flags = save.flags;
  save.error = 77;
  EXPECT_EQ(Run(true, save, ""), kDialogCancel);
  EXPECT_TRUE(acceptSave);
  EXPECT_EQ(startedIn, (folder.path() / "a").string());
  EXPECT_EQ(save.error, 0u);
  EXPECT_EQ(save.flags, flags);
  EXPECT_EQ(LastFileFolder(), (folder.path() / "a").string() + "/");
}

// The first dialog after start-up, without a folder of the caller's, starts in the user's own
// folder, wherever the program was started from.
TEST_F(FileDialogsTest, TheFirstDialogStartsInTheUsersFolder) {
  const QString before = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString((folder.path() / "b").string()));
  zw::test::ScopedEnv home("HOME", (folder.path() / "a").string());
  for (FileChoice choice : {FileChoice::OpenPacketOrTrace, FileChoice::ExportStats}) {
    FileDialogData data = MakeFileDialogData(choice, EthernetEdition());
    EXPECT_EQ(Run(choice == FileChoice::ExportStats, data, ""), kDialogCancel);
    EXPECT_EQ(startedIn, (folder.path() / "a").string());
  }
  QDir::setCurrent(before);
}

TEST_F(FileDialogsTest, TheCallersFolderWinsAndSavingAddsTheDefaultExtension) {
  LastFileFolder() = (folder.path() / "a").string() + "/";
  FileDialogData save = MakeFileDialogData(FileChoice::SaveFilters, EthernetEdition());
  save.initialDir = (folder.path() / "b").string();
  EXPECT_EQ(Run(true, save, (folder.path() / "b" / "mine").string()), kDialogOk);
  EXPECT_EQ(startedIn, (folder.path() / "b").string());
  EXPECT_EQ(save.fileName, (folder.path() / "b" / "mine.flt").string());
  EXPECT_EQ(LastFileFolder(), (folder.path() / "b").string() + "/");
}

// The document's save dialog offers the edition's Sniffer trace beside the packet file, and a
// name typed without extension takes the extension of the type chosen.
TEST_F(FileDialogsTest, ANameWithoutExtensionTakesThatOfTheChosenType) {
  struct Case {
    bool tokenRing;
    int filter;  // 0-based; -1 leaves the first
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {false, -1, "t", "t.pkt"}, {false, 1, "t", "t.enc"}, {false, 1, "t.pkt", "t.pkt"},
      {true, 1, "t", "t.trc"},   {true, 0, "t", "t.zqc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.filter));
    FileDialogData data =
        MakeFileDialogData(FileChoice::SavePacketsOrTrace, c.tokenRing ? TokenRingEdition() : EthernetEdition());
    ASSERT_EQ(Run(true, data, (folder.path() / "b" / c.name).string(), c.filter), kDialogOk);
    EXPECT_EQ(data.fileName, (folder.path() / "b" / c.expected).string());
    EXPECT_EQ(data.filterIndex, c.filter < 0 ? 1 : c.filter + 1);
  }
}

// A save dialog's accept button reads "Save" whatever the name field holds (the toolkit's own
// label is "Open" while it is empty or names a folder); an open dialog's reads "Open".
TEST_F(FileDialogsTest, TheSaveDialogsButtonReadsSave) {
  const std::string folderA = (folder.path() / "a").string();
  struct Case {
    const char* name;
    bool save;
    std::string typed;  // what the user has typed into the name field
    const char* label;
  };
  const Case cases[] = {
      {"save, empty name field", true, "", "&Save"},
      {"save, a folder named", true, (folder.path() / "b").string(), "&Save"},
      {"save, a new name", true, "new.pkt", "&Save"},
      {"open, a file named", false, "TRACE1.PKT", "&Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString shown;
    SetFileDialogRunner([&](QFileDialog& d) {
      d.show();
      auto* name = d.findChild<QLineEdit*>("fileNameEdit");
      if (name != nullptr) name->setText(QString::fromStdString(c.typed));
      QCoreApplication::processEvents();
      QAbstractButton* accept = FileDialogAcceptButton(d);
      if (accept != nullptr) {
        accept->grab();  // painted as the user would see it
        shown = accept->text();
      }
      return int(QDialog::Rejected);
    });
    FileDialogData data = MakeFileDialogData(c.save ? FileChoice::SaveCapturedPackets : FileChoice::OpenPacketOrTrace,
                                             EthernetEdition());
    data.initialDir = folderA;
    if (c.save) TMyFileSaveDialog(nullptr, data).DoExecute();
    else TMyFileOpenDialog(nullptr, data).DoExecute();
    EXPECT_EQ(shown.toStdString(), c.label);
  }
}

// Enter on a folder offered by the name field's completion list enters the folder and closes
// the list, which covered "Files of type" until Escape; typing again brings it back. The save
// dialog enters the folder too (it took the name as "captures.pkt" beside the folder and closed).
TEST_F(FileDialogsTest, EnterOnATypedFolderClosesTheCompletionList) {
  fs::create_directories(folder.path() / "captures");
  std::ofstream(folder.path() / "captures" / "monday.pkt") << "x";
  std::ofstream(folder.path() / "captures" / "tuesday.pkt") << "x";
  const QString entered = QString::fromStdString((folder.path() / "captures").string());
  struct Case {
    const char* name;
    FileChoice choice;
  };
  const Case cases[] = {
      {"open", FileChoice::OpenPacketOrTrace},
      {"save as", FileChoice::SaveCapturedPackets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool shown = false, inFolder = false, closed = false, stillOpen = false, offeredAgain = false;
    SetFileDialogRunner([&](QFileDialog& d) {
      d.show();
      auto* field = d.findChild<QLineEdit*>("fileNameEdit");
      auto* files = d.findChild<QFileSystemModel*>();
      if (field == nullptr || field->completer() == nullptr || files == nullptr) return int(QDialog::Rejected);
      QAbstractItemView* list = field->completer()->popup();
      // Completion offers what the dialog has listed: the names come from the model's thread.
      const QModelIndex top = files->index(QString::fromStdString(folder.path().string()));
      if (!QTest::qWaitFor([&] { return files->rowCount(top) == 3; }, 30000)) return int(QDialog::Rejected);
      field->setFocus();
      field->clear();
      QTest::keyClicks(field, "captures");
      shown = QTest::qWaitFor([&] { return list->isVisible(); }, 10000);
      if (!shown) return int(QDialog::Rejected);
      QTest::keyClick(list, Qt::Key_Return);
      inFolder = QTest::qWaitFor([&] { return d.directory().absolutePath() == entered; }, 10000);
      closed = QTest::qWaitFor([&] { return !list->isVisible(); }, 2000);
      stillOpen = d.isVisible();
      const QModelIndex inner = files->index(entered);
      if (QTest::qWaitFor([&] { return files->rowCount(inner) == 2; }, 30000)) {
        QTest::keyClicks(field, "tu");
        offeredAgain = QTest::qWaitFor([&] { return list->isVisible(); }, 10000);
      }
      list->hide();
      return int(QDialog::Rejected);
    });
    FileDialogData data = MakeFileDialogData(c.choice, EthernetEdition());
    data.initialDir = folder.path().string();
    EXPECT_EQ(c.choice == FileChoice::SaveCapturedPackets ? TMyFileSaveDialog(nullptr, data).DoExecute()
                                                          : TMyFileOpenDialog(nullptr, data).DoExecute(),
              kDialogCancel);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(inFolder);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(offeredAgain);
  }
}

TEST_F(FileDialogsTest, TheDialogIsCentredOnTheScreen) {
  FileDialogData data = MakeFileDialogData(FileChoice::OpenNames, TokenRingEdition());
  EXPECT_EQ(Run(false, data, ""), kDialogCancel);
  EXPECT_EQ(position, CenteredOrigin(QGuiApplication::primaryScreen()->geometry(), size));
  EXPECT_EQ(filters, QStringList{"RingVane Names (*.nam) (*.nam *.NAM)"});
}

// The packet file dialog shows each file's size, type and date whole ("39.5 KiB", not
// "39.…KiB"), in the folder it opens on and in one the user goes to, its frame on the screen.
TEST_F(FileDialogsTest, SizesTypesAndDatesShowWhole) {
  std::ofstream(folder.path() / "a" / "capture.pkt") << std::string(40'448, 'x');  // 39.5 KiB
  // 114.91 KiB under a long name.
  std::ofstream(folder.path() / "b" / (std::string(56, 'n') + ".pkt")) << std::string(117'665, 'x');
  std::ofstream(folder.path() / "b" / "sample.enc") << "x";
  FileDialogData data = MakeFileDialogData(FileChoice::OpenPacketOrTrace, EthernetEdition());
  data.initialDir = (folder.path() / "a").string();
  std::vector<std::string> problems;
  bool onScreen = true;
  SetFileDialogRunner([&](QFileDialog& d) {
    d.show();
    auto* view = d.findChild<QTreeView*>("treeView");
    if (view == nullptr) return int(QDialog::Rejected);
    for (const fs::path& shown : {folder.path() / "a", folder.path() / "b"}) {
      d.setDirectory(QString::fromStdString(shown.string()));
      // The folder is listed by a thread of the model's own; the columns are fitted once the
      // listing has rested.
      EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 30000));
      QTest::qWait(300);
      zw::test::CheckColumns(*view, problems);
      onScreen = onScreen && QGuiApplication::primaryScreen()->availableGeometry().contains(d.frameGeometry());
    }
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(TMyFileOpenDialog(nullptr, data).DoExecute(), kDialogCancel);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_TRUE(onScreen);
}

// What the dialog's file list offers for picking in `folderPath` once it has been read.
QStringList Offered(QFileDialog& d, const QString& folderPath) {
  auto* model = d.findChild<QFileSystemModel*>();
  if (model == nullptr) return {};
  // Folders are read by a worker thread (the current folder first, then ours); the end of each
  // is announced through the event loop, which has not run since the dialog was set up.
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  const QModelIndex root = model->index(folderPath);
  const auto done = [&] {
    for (const QList<QVariant>& args : loaded) {
      if (args.at(0).toString() == folderPath) return true;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(done, 5000));
  QStringList names;
  // Through the dialog's own filtering of the list, when it has one.
  QAbstractProxyModel* proxy = d.proxyModel();
  const QModelIndex shown = proxy != nullptr ? proxy->mapFromSource(root) : root;
  const QAbstractItemModel* list = proxy != nullptr ? static_cast<QAbstractItemModel*>(proxy) : model;
  for (int row = 0; row < list->rowCount(shown); ++row) {
    QModelIndex i = list->index(row, 0, shown);
    if (proxy != nullptr) i = proxy->mapToSource(i);
    if ((model->flags(i) & Qt::ItemIsEnabled) && !model->isDir(i)) names << model->fileName(i);
  }
  names.sort();
  return names;
}

TEST_F(FileDialogsTest, UpperCaseNamesAreOfferedUnderTheirFilter) {
  std::ofstream(folder.path() / "a" / "lower.enc") << "x";
  std::ofstream(folder.path() / "a" / "notes.txt") << "x";
  FileDialogData data = MakeFileDialogData(FileChoice::OpenPacketOrTrace, EthernetEdition());
  data.initialDir = (folder.path() / "a").string();
  QStringList offered;
  SetFileDialogRunner([&](QFileDialog& d) {
    offered = Offered(d, QString::fromStdString(data.initialDir));
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(TMyFileOpenDialog(nullptr, data).DoExecute(), kDialogCancel);
  EXPECT_EQ(offered, (QStringList{"TRACE1.PKT", "lower.enc"}));
}

// The program chooser lists the files the user may run (whatever their names) and, under All
// Files, every file; never only names ending in ".exe".
TEST_F(FileDialogsTest, TheProgramChooserListsExecutablesAndAllFiles) {
  const fs::path a = folder.path() / "a";
  std::ofstream(a / "tool") << "#!/bin/sh\n";
  fs::permissions(a / "tool", fs::perms::owner_all);
  std::ofstream(a / "setup.exe") << "x";
  std::ofstream(a / "notes.txt") << "x";
  struct Case {
    int filter;  // 1-based
    QStringList expected;
  };
  const Case cases[] = {{1, {"tool"}}, {2, {"TRACE1.PKT", "notes.txt", "setup.exe", "tool"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    FileDialogData data = MakeFileDialogData(FileChoice::ChooseProgram, EthernetEdition());
    data.initialDir = a.string();
    data.filterIndex = c.filter;
    QStringList offered;
    SetFileDialogRunner([&](QFileDialog& d) {
      offered = Offered(d, QString::fromStdString(data.initialDir));
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(TMyFileOpenDialog(nullptr, data).DoExecute(), kDialogCancel);
    EXPECT_EQ(offered, c.expected);
  }
}

}  // namespace
}  // namespace zx
