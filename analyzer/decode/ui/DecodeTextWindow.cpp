#include "analyzer/decode/ui/DecodeTextWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/ui/FixedFont.h"
#include "analyzer/decode/ui/RichTextDocument.h"

namespace zx {

PktWin::PktWin(QWidget* parent, PktWinModel* model)
    : QTextEdit(parent),
      owned_(model == nullptr ? std::make_unique<PktWinModel>() : nullptr),
      model_(model != nullptr ? *model : *owned_) {
  setReadOnly(true);
  setLineWrapMode(QTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setFont(FixedQFont());
  model_.decoded = [this] { ShowDecode(); };
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!showing_) model_.SetTopLine(FirstVisibleLine());
  });
  table_.Add(cmd::SelectAll, [this](int) { selectAll(); }, [this](int, CommandState& s) {
    s.enabled = !document()->isEmpty();
  });
  table_.Add(
      cmd::SelectNone,
      [this](int) {
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::Start);
        setTextCursor(cursor);
      },
      [](int, CommandState& s) { s.enabled = true; });
  table_.Add(cmd::Copy, [this](int) { copy(); }, [this](int, CommandState& s) {
    s.enabled = textCursor().hasSelection();
  });
  for (int id : {cmd::Undo, cmd::Cut, cmd::Paste, cmd::Delete}) table_.Add(id, {}, [](int, CommandState& s) {
      s.enabled = false;
    });
}

PktWin::~PktWin() { model_.decoded = nullptr; }

int PktWin::FirstVisibleLine() const {
  const QTextCursor top = cursorForPosition(QPoint(0, 0));
  return top.blockNumber();
}

void PktWin::ScrollToLine(int line) {
  const QTextBlock block = document()->findBlockByNumber(std::min(line, document()->blockCount() - 1));
  if (!block.isValid()) return;
  const int y = static_cast<int>(document()->documentLayout()->blockBoundingRect(block).top());
  verticalScrollBar()->setValue(y);
}

void PktWin::ShowDecode() {
  const DecodedPacket* decoded = model_.Decoded();
  if (decoded == nullptr) return;
  showing_ = true;
  setUpdatesEnabled(false);
  FillRichTextDocument(*document(), decoded->Text(), font(), palette().color(QPalette::Text));
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
  ScrollToLine(model_.TopLine());
  setUpdatesEnabled(true);
  showing_ = false;
}

bool PktWin::DoCommand(int id) { return table_.DoCommand(id); }
bool PktWin::QueryCommand(int id, CommandState& state) { return table_.QueryCommand(id, state); }

void PktWin::contextMenuEvent(QContextMenuEvent* event) {
  if (contextMenu) {
    event->accept();
    contextMenu(event->globalPos());
  }
}

}  // namespace zx
