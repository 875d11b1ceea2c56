#include "analyzer/pluginhost/ui/LogView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

#include "analyzer/base/Edition.h"
#include "analyzer/base/ui/FixedFont.h"

namespace zx {

namespace {

// The edit shows lines separated by line feeds only.
QString ToDisplay(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.remove(QChar('\r'));
  return shown;
}

}  // namespace

// --- TLogEdit ------------------------------------------------------------------------------

TLogEdit::TLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("LogEdit");
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::StyledPanel);
  setFont(FixedQFont());
}

QMenu* TLogEdit::BuildContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(QStringLiteral("&Copy\tCtrl+C"));
  copy->setData(kCmdLogCopy);
  copy->setEnabled(textCursor().hasSelection());
  connect(copy, &QAction::triggered, this, &QPlainTextEdit::copy);
  QAction* clear = menu->addAction(QStringLiteral("C&lear Log"));
  clear->setData(kCmdLogClear);
  connect(clear, &QAction::triggered, this, [] { ClearLog(); });
  QAction* all = menu->addAction(QStringLiteral("Select &All\tCtrl+A"));
  all->setData(kCmdLogSelectAll);
  connect(all, &QAction::triggered, this, &QPlainTextEdit::selectAll);
  return menu;
}

void TLogEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TLogEdit::keyPressEvent(QKeyEvent* event) {
  // Copying, selecting and moving work as in any read-only view; typed text only beeps.
  if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
    QApplication::beep();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// --- TLogView ------------------------------------------------------------------------------

TLogView::TLogView(QWidget* parent) : LayoutDialog(parent, kLogViewResource), edit_(new TLogEdit(this)) {
  setObjectName(QString::fromUtf8(kLogViewClassKey.data(), static_cast<qsizetype>(kLogViewClassKey.size())));
  setWindowTitle(Caption());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  AppendText(ConnectLogWindow(this));
  // The window opens wide enough for the lines it shows (within the screen), a few lines high.
  const QFontMetrics metrics(edit_->font());
  int widest = metrics.horizontalAdvance(Caption());
  for (const QString& line : edit_->toPlainText().split(QChar('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int chrome = edit_->verticalScrollBar()->sizeHint().width() + 2 * edit_->frameWidth() +
                     2 * int(std::ceil(edit_->document()->documentMargin())) + metrics.averageCharWidth();
  const QScreen* on = screen();
  const int room = on != nullptr ? on->availableGeometry().width() - 40 : 1000;
  resize(std::clamp(widest + chrome, 400, std::max(400, room)), 300);
}

TLogView::~TLogView() { DisconnectLogWindow(this); }

QString TLogView::Caption() {
  const std::string_view title = CurrentEdition().productTitle;
  return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) + " Log";
}

void TLogView::AppendText(std::string_view text) {
  if (model_.AppendText(text)) {
    edit_->setPlainText(ToDisplay(model_.Text()));
  } else {
    QTextCursor cursor(edit_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(ToDisplay(text));
  }
  edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

void TLogView::ClearText() {
  model_.ClearText();
  edit_->clear();
}

void TLogView::LineWritten(std::string_view line) {
  if (QThread::currentThread() == thread()) {
    AppendText(line);
    return;
  }
  QMetaObject::invokeMethod(this, [this, copy = std::string(line)] { AppendText(copy); }, Qt::QueuedConnection);
}

void TLogView::LogCleared() {
  if (QThread::currentThread() == thread()) {
    ClearText();
    return;
  }
  QMetaObject::invokeMethod(this, [this] { ClearText(); }, Qt::QueuedConnection);
}

// --- LogWindowController -------------------------------------------------------------------

LogWindowController::LogWindowController(Placer placer) : placer_(std::move(placer)) {}

LogWindowController::~LogWindowController() {
  if (frame_) delete frame_.data();
}

void LogWindowController::Show() {
  if (!view_) {
    auto* view = new TLogView();
    view_ = view;
    QWidget* frame = placer_ ? placer_(view) : view;
    frame_ = frame != nullptr ? frame : view;
    frame_->setAttribute(Qt::WA_DeleteOnClose);
  }
  frame_->show();
  frame_->raise();
  frame_->activateWindow();
}

void LogWindowController::Close() {
  if (frame_) frame_->close();
}

bool LogWindowController::Exists() const { return !view_.isNull(); }

bool LogWindowController::IsVisible() const { return view_ && view_->isVisible(); }

}  // namespace zx
