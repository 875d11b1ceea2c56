#pragma once
// PktWin: the decode text window. A read-only text view without line wrapping that shows its
// model's decode (PktWinModel) through the rich-text converter, keeps the first line the user
// scrolled to across decodes, offers Select All and Select None (1106, 1107) and never Undo,
// Cut, Paste or Delete, passes Save Packet and Print (1003, 24337) to its parent, and opens the
// context menu its parent gives it.
#include <QTextEdit>
#include <functional>
#include <memory>

#include "analyzer/base/Commands.h"
#include "analyzer/decode/DecodeWindows.h"

namespace zx {

class PktWin : public QTextEdit, public CommandTarget {
 public:
  // With `model` the window shows a model its owner keeps (it must outlive the window);
  // without, one of its own.
  explicit PktWin(QWidget* parent = nullptr, PktWinModel* model = nullptr);
  ~PktWin() override;

  PktWinModel& Model() { return model_; }
  // Shows the model's latest decode (the model tells it after every decode).
  void ShowDecode();
  // The first visible line.
  int FirstVisibleLine() const;

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

  // The context menu at a global point (the parent's menu); none: no menu.
  std::function<void(const QPoint& global)> contextMenu;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ScrollToLine(int line);

  std::unique_ptr<PktWinModel> owned_;
  PktWinModel& model_;
  CommandTable table_;
  bool showing_ = false;
};

}  // namespace zx
