#include "analyzer/base/ui/FileDialogs.h"

#include <functional>
#include <utility>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "platform/ui/FileDialogColumns.h"
#include "platform/ui/FileDialogCompletion.h"

namespace zx {

namespace {

FileDialogRunner& Runner() {
  static FileDialogRunner runner;
  return runner;
}

// While `on`, the dialog's list keeps folders and the files the user may run.
class ExecutablesOnly : public QSortFilterProxyModel {
 public:
  explicit ExecutablesOnly(QObject* parent) : QSortFilterProxyModel(parent) {}
  void SetOn(bool on) {
    if (on == on_) return;
    on_ = on;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!on_ || files == nullptr) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isExecutable();
  }

 private:
  bool on_ = false;
};

// Calls `chosen` with the 0-based index of the file type each time the dialog's type changes,
// by the user or by the program.
void OnTypeChosen(QFileDialog& dialog, std::function<void(int)> chosen) {
  if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    QObject::connect(types, &QComboBox::currentIndexChanged, &dialog, std::move(chosen));
  }
}

// The toolkit's save dialog labels its accept button "Open" while the name field is empty or
// names a folder (the button then enters the folder). A save dialog's button reads "Save"
// throughout; on a folder it still enters it. The label is put back before each paint.
class SaveButtonLabel : public QObject {
 public:
  explicit SaveButtonLabel(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint || event->type() == QEvent::Show) {
      if (auto* button = qobject_cast<QAbstractButton*>(watched); button != nullptr && button->text() != kText)
        button->setText(kText);
    }
    return false;
  }

  static inline const QString kText = QStringLiteral("&Save");
};

// A name typed into the name field that is a folder of the one shown is entered, in every mode.
// The toolkit tests a typed name for a folder from the program's current folder, not from the
// dialog's: with a default extension, a save dialog took "captures" as "captures.pkt" beside the
// folder and closed.
class TAnalyzerFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      const QString typed = field->text();
      // Several quoted names are the toolkit's to split.
      if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
        const QFileInfo named(directory(), typed);
        if (named.isDir()) {
          setDirectory(named.absoluteFilePath());
          field->clear();
          return;
        }
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

QAbstractButton* FileDialogAcceptButton(QFileDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  QAbstractButton* button = box->button(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                        : QDialogButtonBox::Open);
  return button;
}

void SetFileDialogRunner(FileDialogRunner runner) { Runner() = std::move(runner); }

TMyFileOpenDialog::TMyFileOpenDialog(QWidget* parent, FileDialogData& data, int /*templateId*/, const char* title)
    : TMyFileOpenDialog(parent, data, title, false) {}

TMyFileOpenDialog::TMyFileOpenDialog(QWidget* parent, FileDialogData& data, const char* title, bool save)
    : parent_(parent), data_(data), title_(title != nullptr ? title : ""), save_(save) {}

TMyFileSaveDialog::TMyFileSaveDialog(QWidget* parent, FileDialogData& data, int /*templateId*/, const char* title)
    : TMyFileOpenDialog(parent, data, title, true) {}

int TMyFileOpenDialog::DoExecute() {
  TAnalyzerFileDialog dialog(parent_, QString::fromStdString(title_));
  // The toolkit's own dialog: it can be centred, and it lists names whatever their case.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (save_) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (QAbstractButton* accept = FileDialogAcceptButton(dialog)) {
      accept->installEventFilter(new SaveButtonLabel(&dialog));
      accept->setText(SaveButtonLabel::kText);
    }
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((data_.flags & kOfnFileMustExist) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  if ((data_.flags & kOfnOverwritePrompt) == 0) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);

  QStringList filters;
  QStringList descriptions;
  QStringList extensions;  // each filter's own extension ("*.enc" gives "enc"), empty for none
  for (const NameFilter& f : ParseNameFilters(data_.filter)) {
    filters << QString::fromStdString(f.ToolkitText());
    descriptions << QString::fromStdString(f.description);
    const std::string first = f.patterns.empty() ? std::string() : f.patterns.front();
    const bool plain = first.size() > 2 && first.compare(0, 2, "*.") == 0 &&
                       first.find_first_of("*?", 2) == std::string::npos;
    extensions << (plain ? QString::fromStdString(first.substr(2)) : QString());
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = data_.filterIndex >= 1 && data_.filterIndex <= int(filters.size()) ? data_.filterIndex - 1 : 0;
    if (data_.executablesFilter > 0) {
      auto* executables = new ExecutablesOnly(&dialog);
      executables->SetOn(index + 1 == data_.executablesFilter);
      dialog.setProxyModel(executables);
      OnTypeChosen(dialog, [executables, wanted = data_.executablesFilter](int i) { executables->SetOn(i + 1 == wanted); });
    }
    if (!data_.defExt.empty()) {
      // A name typed without extension takes that of the type chosen (a Sniffer trace chosen in
      // the save dialog gets ".enc"); a type of any name keeps the default.
      OnTypeChosen(dialog, [&dialog, extensions, defExt = QString::fromStdString(data_.defExt)](int i) {
        const QString ext = i >= 0 && i < extensions.size() ? extensions.at(i) : QString();
        dialog.setDefaultSuffix(ext.isEmpty() ? defExt : ext);
      });
    }
    dialog.selectNameFilter(filters[index]);
  }
  if (!data_.defExt.empty() && dialog.defaultSuffix().isEmpty()) dialog.setDefaultSuffix(QString::fromStdString(data_.defExt));
  // Without a folder of the caller's or one chosen before, the dialog starts in the user's own
  // folder, never in the folder the program happened to be started from.
  const std::string start = StartFolder(data_);
  dialog.setDirectory(start.empty() ? QDir::homePath() : QString::fromStdString(start));
  if (!data_.fileName.empty()) dialog.selectFile(QString::fromStdString(data_.fileName));

  // Sizes, types and dates whole ("39.5 KiB", not "39.…KiB").
  zw::FitFileDialogColumns(dialog);
  zw::CloseCompletionAfterEnter(dialog);
  dialog.adjustSize();
  CenterWindowOnScreen(&dialog);
  const int result = Runner() ? Runner()(dialog) : dialog.exec();
  const QStringList chosen = dialog.selectedFiles();
  if (result != QDialog::Accepted || chosen.isEmpty()) {
    data_.error = 0;  // a plain cancel: the toolkit's dialog has no other failure to report
    return kDialogCancel;
  }
  const std::string path = chosen.front().toStdString();
  data_.fileName = path;
  // The toolkit answers with the filter as given or, with its patterns hidden, as shown.
  const QString selected = dialog.selectedNameFilter();
  qsizetype picked = filters.indexOf(selected);
  if (picked < 0) picked = descriptions.indexOf(selected);
  if (picked >= 0) data_.filterIndex = int(picked) + 1;
  data_.error = 0;
  LastFileFolder() = FolderOfPath(path);
  return kDialogOk;
}

std::optional<std::filesystem::path> RunFileDialog(QWidget* parent, FileDialogData& data, bool save, const char* title) {
  const int result =
      save ? TMyFileSaveDialog(parent, data, 0, title).DoExecute() : TMyFileOpenDialog(parent, data, 0, title).DoExecute();
  if (result != kDialogOk || data.fileName.empty()) return std::nullopt;
  return std::filesystem::path(data.fileName);
}

std::optional<std::filesystem::path> RunFileDialog(QWidget* parent, FileChoice choice) {
  FileDialogSpec spec = GetFileDialogSpec(choice, CurrentEdition());
  return RunFileDialog(parent, spec.data, spec.save, spec.title.empty() ? nullptr : spec.title.c_str());
}

}  // namespace zx
