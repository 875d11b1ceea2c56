#include "analyzer/decode/ui/PacketViewWindow.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/FileDialogSpec.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/FileDialogs.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/decode/RichText.h"
#include "analyzer/decode/ui/DecodeTextWindow.h"
#include "platform/AtomicFile.h"
#include "platform/ui/QtText.h"

namespace zx {

namespace {

constexpr int kSummaryId = 2100;
constexpr int kRawId = 2101;
constexpr int kNextId = 2102;
constexpr int kPrevId = 2103;
constexpr int kDecodeWindowId = 11;
constexpr int kButtonHeight = 20;
constexpr int kButtonWidth = 60;

std::vector<TPacketView*>& Windows() {
  static std::vector<TPacketView*> windows;
  return windows;
}

bool CtrlHeld() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0; }
bool ShiftHeld() { return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; }

}  // namespace

TPacketView::TPacketView(PktList& list, TBroadcaster& captureWindow, QWidget* parent)
    : LayoutDialog(parent, kResourceId), model_(list, captureWindow, *this) {
  Windows().push_back(this);
  setWindowTitle(QStringLiteral("Packet"));
  resize(560, 320);
  text_ = new PktWin(this, &model_.DecodeWindow());
  SetControlId(text_, kDecodeWindowId);
  auto button = [this](int id, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    SetControlId(b, id);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] { DoCommand(id); });
    return b;
  };
  summary_ = button(kSummaryId, "");
  prev_ = button(kPrevId, "&Prev");
  raw_ = button(kRawId, "&Raw");
  next_ = button(kNextId, "&Next");
  summary_->setEnabled(false);
  text_->contextMenu = [this](const QPoint& global) {
    QMenu menu(this);
    const std::pair<int, const char*> items[] = {
        {cmd::SaveSelectedPackets, "&Save Packet..."}, {cmd::Copy, "&Copy"}, {cmd::SelectAll, "Select &All"}};
    for (const auto& [id, caption] : items) {
      QAction* action = menu.addAction(QString::fromUtf8(caption));
      CommandState state;
      action->setEnabled((DoQuery(id, state)) && state.enabled);
      connect(action, &QAction::triggered, this, [this, id = id] {
        if (!text_->DoCommand(id)) DoCommand(id);
      });
    }
    menu.exec(global);
  };
  // The decode window's model is the view model's own: the window shows its decodes.
  model_.DecodeWindow().decoded = [this] {
    text_->ShowDecode();
    model_.UpdateSummaryButton();
  };
  BuildCommands();
  model_.Setup(CtrlHeld());
  // Its least size shows the three buttons whole and a few lines of the decode: a frame made
  // smaller (tiled beside many) scrolls, and no smaller size is stored for the next packet view.
  setMinimumSize(3 * (kButtonWidth + 2) + 1, kButtonHeight + 3 + 4 * fontMetrics().lineSpacing());
  Place();
}

TPacketView::~TPacketView() {
  std::erase(Windows(), this);
  // The decode window shows the model's text: it goes before the model does.
  delete text_;
  text_ = nullptr;
}

const std::vector<TPacketView*>& TPacketView::OpenWindows() { return Windows(); }

bool TPacketView::DoQuery(int id, CommandState& state) {
  return text_->QueryCommand(id, state) || QueryCommand(id, state);
}

void TPacketView::BuildCommands() {
  using State = CommandState;
  auto always = [](int, State& s) { s.enabled = true; };
  table_.Add(kNextId, [this](int) { model_.Next(CtrlHeld()); }, always);
  table_.Add(kPrevId, [this](int) { model_.Prev(CtrlHeld()); }, always);
  table_.Add(
      kRawId,
      [this](int) {
        model_.SetRawMode(!model_.Raw());
        model_.ApplyDecoder();
      },
      always);
  table_.Add(kSummaryId, [this](int) { model_.SummaryPressed(); }, [this](int, State& s) { s.enabled = summary_->isEnabled(); });
  table_.Add(
      cmd::GoTo,
      [this](int) {
        const std::uint32_t proposed = model_.GotoProposal();
        std::optional<std::uint32_t> chosen;
        if (runGoto) {
          chosen = runGoto(proposed);
        } else {
          GotoDlg dialog(model_, proposed, this);
          if (dialog.exec() == QDialog::Accepted) chosen = dialog.ChosenRow();
        }
        if (chosen) model_.ShowPacket(*chosen);
      },
      [this](int, State& s) { s.enabled = model_.List() != nullptr; });
  table_.Add(cmd::GoToNextSelected, [this](int) { model_.GoToNextSelected(ShiftHeld()); },
             [this](int, State& s) { s.enabled = model_.List() != nullptr; });
  table_.Add(cmd::PacketViewCommand, [this](int) { model_.ToggleTrace(); }, [](int, State& s) {
    s.enabled = true;
    s.checked = GetDecodeTrace();
  });
  table_.Add(cmd::SaveSelectedPackets, [this](int) { SavePacket(); }, [this](int, State& s) {
    s.enabled = model_.DecodeWindow().Decoded() != nullptr;
    s.text = "Save Packet...";
  });
}

QWidget* TPacketView::GetPrintWindow(int page) { return page == 1 ? text_ : nullptr; }

void TPacketView::SetCaption(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  setWindowTitle(text);
  if (QWidget* frame = Frame(); frame != this) frame->setWindowTitle(text);
}

void TPacketView::SetRawCaption(const std::string& caption) {
  if (raw_ != nullptr) raw_->setText(QString::fromStdString(caption));
}

void TPacketView::SetSummary(const std::string& text, bool enabled) {
  if (summary_ == nullptr) return;
  // The summary is text from the decode: shown as it is, never as a mnemonic or markup.
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  summary_->setText(shown);
  summary_->setEnabled(enabled);
}

void TPacketView::CloseView() { Frame()->close(); }

void TPacketView::BringToTop() {
  QWidget* frame = Frame();
  frame->show();
  frame->raise();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub != nullptr && sub->mdiArea() != nullptr) {
    sub->mdiArea()->setActiveSubWindow(sub);
  }
}

bool TPacketView::DoCommand(int id) { return table_.DoCommand(id); }
bool TPacketView::QueryCommand(int id, CommandState& state) { return table_.QueryCommand(id, state); }

void TPacketView::resizeEvent(QResizeEvent* event) {
  LayoutDialog::resizeEvent(event);
  Place();
}

void TPacketView::Place() {
  if (text_ == nullptr) return;
  const int w = width();
  const int h = height();
  text_->setGeometry(0, 0, w, std::max(0, h - 23));
  const int top = h - 1 - kButtonHeight;
  const int nextLeft = w - 1 - kButtonWidth;
  const int rawLeft = nextLeft - 2 - kButtonWidth;
  const int prevLeft = rawLeft - 2 - kButtonWidth;
  next_->setGeometry(nextLeft, top, kButtonWidth, kButtonHeight);
  raw_->setGeometry(rawLeft, top, kButtonWidth, kButtonHeight);
  prev_->setGeometry(prevLeft, top, kButtonWidth, kButtonHeight);
  summary_->setGeometry(1, top, std::max(0, prevLeft - 2 - 1), kButtonHeight);
}

void TPacketView::SavePacket() {
  const DecodedPacket* decoded = model_.DecodeWindow().Decoded();
  if (decoded == nullptr) return;
  FileDialogData request;
  request.flags = kSaveFlags;
  request.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|";
  const std::optional<std::filesystem::path> path = RunFileDialog(this, request, true, "Save Packet");
  if (!path) return;
  // Through a temporary beside the file: a write cut short (a full disk, a kill) leaves the file
  // the user chose to replace as it was.
  std::string error;
  if (!zw::WriteFileAtomically(*path, RichTextPlain(decoded->Text()), {}, &error)) ReportNotSaved("packet", error);
}

// ---- Go To --------------------------------------------------------------------------------------

GotoDlg::GotoDlg(const PacketViewModel& view, std::uint32_t proposedRow, QWidget* parent)
    : QDialog(parent), view_(view) {
  setWindowTitle(QStringLiteral("Go To"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&View packet number:"), this);
  entry_ = new QLineEdit(QString::number(static_cast<qulonglong>(proposedRow) + 1), this);
  entry_->setProperty("controlId", 101);
  entry_->setMaxLength(31);
  label->setBuddy(entry_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  PlainButtonTexts(*buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &GotoDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &GotoDlg::reject);
  layout->addWidget(label);
  layout->addWidget(entry_);
  layout->addWidget(buttons);
  entry_->selectAll();
  entry_->setFocus();
}

void GotoDlg::accept() {
  const std::optional<std::uint32_t> row = view_.GotoEntry(entry_->text().toStdString());
  if (!row) {
    const std::uint32_t rows = view_.List() != nullptr ? view_.List()->RowCount() : 0;
    // Captioned with the program's title, as every message of the program is.
    QMessageBox::warning(this, zw::Q(CurrentEdition().productTitle),
                         QStringLiteral("Enter a packet number from 1 to %1.").arg(static_cast<qulonglong>(rows)));
    entry_->setFocus();
    entry_->selectAll();
    return;
  }
  chosen_ = *row;
  QDialog::accept();
}

}  // namespace zx
