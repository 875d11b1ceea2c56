// The toolkit's file dialog with its columns fitted: the size, type and date columns show their
// whole text ("39.1 KiB", not "39.…KiB"), and a long file name widens the dialog within the
// screen rather than cutting the other columns.

#include "platform/ui/FileDialogColumns.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "platform/testing/QtTestApp.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/WindowFit.h"

namespace zw {
namespace {

TEST(FileDialogColumnsTest, SizeTypeAndDateShowWholeAndALongNameWidensTheDialog) {
  zw::test::QtTestApp();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"short name", "t1.enc"},
      {"name of 60 characters", std::string(56, 'n') + ".enc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The dialog opens on a folder of folders (no sizes to show) and is then taken to the traces.
    zw::test::TestFolder folder;
    const auto traces = folder / "traces";
    std::filesystem::create_directories(traces);
    // 114.91 KiB; a file type the desktop names at length ("plain text document").
    zw::test::WriteFile(traces / c.name, std::string(117'665, 'x'));
    zw::test::WriteFile(traces / "notes.txt", "text\n");
    QFileDialog dialog(nullptr, "Open Trace File", QString::fromStdString(folder.path().string()), "Files (*.enc *.txt)");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    FitFileDialogColumns(dialog);
    dialog.show();
    const int opened = dialog.width();  // the fit follows the show
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    // Folders are listed by a thread of the model's own: wait for the rows, then for the fit.
    const auto listed = [&](int rows) {
      return QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == rows; }, 10000);
    };
    ASSERT_TRUE(listed(1));
    QTest::qWait(200);
    dialog.setDirectory(QString::fromStdString(traces.string()));
    ASSERT_TRUE(listed(2));
    QTest::qWait(200);
    std::vector<std::string> problems;
    zw::test::CheckColumns(*view, problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_TRUE(area.contains(dialog.frameGeometry())) << zw::test::Rect(dialog.frameGeometry());
    // The name column takes what the others leave, never less than its own text.
    int others = 0;
    for (int col = 1; col < view->header()->count(); ++col) others += view->header()->sectionSize(col);
    EXPECT_GE(view->header()->sectionSize(0) + others, view->viewport()->width());
    if (c.name.size() > 20) {
      EXPECT_GT(dialog.width(), opened);
    }
    dialog.close();
  }
}

}  // namespace
}  // namespace zw
