#include "analyzer/decode/ui/PacketEditorDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/FixedFont.h"
#include "platform/ui/ScreenFit.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/decode/DecodeWindows.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/decode/ui/DecodeTextWindow.h"
#include "platform/MessageBox.h"

namespace zx {

// ---- HexEdit -------------------------------------------------------------------------------

HexEdit::HexEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(FixedQFont());
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!pushing_) model_.SetText(toPlainText().toStdString());
  });
}

void HexEdit::LoadBytes(const std::vector<std::uint8_t>& bytes) {
  model_.LoadText(bytes);
  PushText();
}

void HexEdit::PullSelection() {
  const QTextCursor cursor = textCursor();
  model_.SetSelection(static_cast<std::size_t>(cursor.selectionStart()), static_cast<std::size_t>(cursor.selectionEnd()));
}

void HexEdit::PushText() {
  pushing_ = true;
  if (toPlainText().toStdString() != model_.Text()) setPlainText(QString::fromStdString(model_.Text()));
  pushing_ = false;
  QTextCursor cursor = textCursor();
  cursor.setPosition(static_cast<int>(model_.SelStart()));
  cursor.setPosition(static_cast<int>(model_.SelEnd()), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
  emit textChanged();
}

void HexEdit::Type(const QString& text) {
  PullSelection();
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) model_.EvChar(static_cast<char>(ch.unicode()));
  }
  PushText();
}

void HexEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!typed) {
    QPlainTextEdit::keyPressEvent(event);  // moving, deleting and shortcuts as the edit does them
    return;
  }
  Type(text);
}

void HexEdit::insertFromMimeData(const QMimeData* source) {
  // A paste keeps only what could be typed into the text: hex digits and blanks.
  QString kept;
  for (const QChar ch : source->text()) {
    if (ch == QLatin1Char(' ') || ch == QLatin1Char('\n') || ch == QLatin1Char('\t')) kept += QLatin1Char(' ');
    else if (ch.unicode() < 0x80 && std::isxdigit(static_cast<unsigned char>(ch.unicode()))) kept += ch;
  }
  const int room = static_cast<int>(kHexEditTextLimit) - static_cast<int>(toPlainText().size());
  insertPlainText(kept.left(std::max(0, room)));
}

// ---- PacketEditorDialog --------------------------------------------------------------------

PacketEditorDialog::PacketEditorDialog(QWidget* parent, TSendMgr& mgr) : QDialog(parent), mgr_(mgr) {
  setWindowTitle(QStringLiteral("Edit Send Packet"));
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  decode_ = new PktWin(split);
  SetControlId(decode_, 101);
  decode_->setFont(FixedQFont());
  hex_ = new HexEdit(split);
  SetControlId(hex_, 102);
  split->addWidget(decode_);
  split->addWidget(hex_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  auto* selectionRow = new QHBoxLayout;
  selectionRow->addWidget(new QLabel(QStringLiteral("Selected bytes:"), this));
  selection_ = new QLabel(QStringLiteral("0 through 0"), this);
  SetControlId(selection_, 103);
  selectionRow->addWidget(selection_);
  selectionRow->addStretch();
  layout->addLayout(selectionRow);
  auto* note = new QLabel(QStringLiteral("To enter the hex equivalent of an ASCII character, press the backslash key "
                                         "followed by the desired character."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* send = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::ActionRole);
  AddHelpButton(*buttons);
  SetControlId(send, 104);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CmOk(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(send, &QPushButton::clicked, this, [this] { CmSend(); });

  decode_->Model().SetDecoder(std::string(DecoderNamesFor(CurrentEdition()).sendMain));
  bytes_ = mgr_.SendPacket();
  hex_->LoadBytes(bytes_);
  connect(hex_, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
  changed_ = false;
  Redecode();

  timer_ = new QTimer(this);
  timer_->setInterval(200);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start();
  resize(900, 520);
  // No larger than a small screen (its buttons would stand off it).
  zw::KeepOnScreenWhenShown(*this);
}

PacketEditorDialog::~PacketEditorDialog() {
  timer_->stop();
  decode_->Model().SetPacket(nullptr);
}

void PacketEditorDialog::TextChanged() {
  changed_ = true;
  quietTicks_ = 0;
  bytes_ = hex_->Model().ParseText();
  hex_->Model().ClearModified();
}

void PacketEditorDialog::Redecode() {
  auto packet = std::make_unique<Packet>(bytes_.data(), bytes_.size(), 0, kFilterNoMatch, 0);
  decode_->Model().SetPacket(packet.get());
  packet_ = std::move(packet);
}

void PacketEditorDialog::Tick() {
  if (changed_ && ++quietTicks_ >= 5) {
    Redecode();
    changed_ = false;
  }
  const QTextCursor cursor = hex_->textCursor();
  hex_->Model().SetSelection(static_cast<std::size_t>(cursor.selectionStart()),
                             static_cast<std::size_t>(cursor.selectionEnd()));
  const std::string text = hex_->Model().SelectionText();
  if (text != shownSelection_) {
    shownSelection_ = text;
    selection_->setText(QString::fromStdString(text));
  }
}

void PacketEditorDialog::CmSend() {
  if (bytes_.empty() || mgr_.Send(bytes_, 1) != 1) {
    ShowMessage(kSendFailedText, zw::mb::Ok | zw::mb::IconExclamation);
  }
}

void PacketEditorDialog::CmOk() {
  std::string error;
  if (!mgr_.SetSendPacket(bytes_, &error)) {
    ShowMessage(error, zw::mb::Ok | zw::mb::IconExclamation);
    return;
  }
  accept();
}

}  // namespace zx
