#pragma once
// TMyFileOpenDialog and TMyFileSaveDialog: the two file dialogs through which every file of the
// analyzer is chosen. They share one remembered folder (LastFileFolder, set on OK only), open
// centred on the screen, list files whatever the case of their extension, and after a run copy
// the filter index (and the error code) back into the caller's data. DoExecute returns 1 on OK
// and 2 on cancel.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QFileDialog;
class QWidget;

namespace zx {

struct FileDialogData;
enum class FileChoice;

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Runs a configured dialog instead of showing it (tests): returns QDialog::Accepted or
// QDialog::Rejected. Empty: the dialog's own exec().
using FileDialogRunner = std::function<int(QFileDialog&)>;
void SetFileDialogRunner(FileDialogRunner runner);

// The dialog's accept button ("Open" or "Save"); null when the toolkit's dialog has none.
QAbstractButton* FileDialogAcceptButton(QFileDialog& dialog);

class TMyFileOpenDialog {
 public:
  // `templateId` is always 0 (the standard dialog); `title` null: the default title.
  TMyFileOpenDialog(QWidget* parent, FileDialogData& data, int templateId = 0, const char* title = nullptr);
  int DoExecute();

 protected:
  TMyFileOpenDialog(QWidget* parent, FileDialogData& data, const char* title, bool save);

 private:
  QWidget* parent_;
  FileDialogData& data_;
  std::string title_;
  bool save_;
};

class TMyFileSaveDialog : public TMyFileOpenDialog {
 public:
  TMyFileSaveDialog(QWidget* parent, FileDialogData& data, int templateId = 0, const char* title = nullptr);
};

// Runs the save dialog (`save`) or the open dialog for `data` with `title` (null: the default
// title): the file chosen, or none when the user cancelled.
std::optional<std::filesystem::path> RunFileDialog(QWidget* parent, FileDialogData& data, bool save,
                                                   const char* title = nullptr);
// The same for one of the program's file choices, with its texts and title in this edition.
std::optional<std::filesystem::path> RunFileDialog(QWidget* parent, FileChoice choice);

}  // namespace zx
