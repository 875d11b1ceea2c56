#pragma once
// "Edit Send Packet": the send packet in hex beside its decode. The hex text is edited through
// HexEditModel (overtype groups, the backslash escape, the limit); a second after the last
// change the decode is made again. "&Send" sends the bytes as they stand once; OK stores them as
// the send packet (the file is replaced only then, so Cancel leaves it as it was).
#include <QDialog>
#include <QPlainTextEdit>
#include <vector>

#include "analyzer/capture/HexEditModel.h"

class QLabel;
class QTimer;

namespace zx {

class PktWin;
class Packet;
class TSendMgr;

// The hex editing control: every typed character goes through the model; other keys (moving,
// deleting) go to the edit as they are, and the model takes the text afterwards.
class HexEdit : public QPlainTextEdit {
 public:
  explicit HexEdit(QWidget* parent);
  HexEditModel& Model() { return model_; }
  void LoadBytes(const std::vector<std::uint8_t>& bytes);
  // Types `text` as the user would.
  void Type(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void PullSelection();
  void PushText();

  HexEditModel model_;
  bool pushing_ = false;
};

class PacketEditorDialog : public QDialog {
 public:
  PacketEditorDialog(QWidget* parent, TSendMgr& mgr);
  ~PacketEditorDialog() override;

  HexEdit* Hex() const { return hex_; }
  PktWin* Decode() const { return decode_; }
  QLabel* SelectionLabel() const { return selection_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // The timer's tick (tests call it).
  void Tick();
  void CmSend();
  void CmOk();

 private:
  void TextChanged();
  void Redecode();

  TSendMgr& mgr_;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<Packet> packet_;
  HexEdit* hex_ = nullptr;
  PktWin* decode_ = nullptr;
  QLabel* selection_ = nullptr;
  QTimer* timer_ = nullptr;
  bool changed_ = false;
  int quietTicks_ = 0;
  std::string shownSelection_;
};

}  // namespace zx
