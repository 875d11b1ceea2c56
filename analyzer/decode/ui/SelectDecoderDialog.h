#pragma once
// WHOAdlog: the "Select Decoder" dialog. "&Decoders available for this packet:" over a list of
// the candidate decoders (one selection, in the order given), "&Use Decoder" (the default
// button, enabled while an item is selected), "Cancel" and "Help"; a double click on an item
// uses it. QtDecoderChooser asks through it and is the program's decoder chooser.
#include <QDialog>
#include <functional>

#include "analyzer/decode/DecodeWindows.h"
#include "analyzer/decode/DecoderChooser.h"

class QListWidget;
class QPushButton;

namespace zx {

class WHOAdlog : public QDialog {
 public:
  WHOAdlog(DecoderChoice& choice, QWidget* parent);
  QListWidget* List() const { return list_; }
  QPushButton* UseButton() const { return use_; }

 private:
  DecoderChoice& choice_;
  QListWidget* list_;
  QPushButton* use_;
};

class QtDecoderChooser : public DecoderChooser {
 public:
  // `parent` gives the window the dialog is modal over (the main window).
  explicit QtDecoderChooser(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}
  std::optional<int> Choose(const std::vector<std::string>& candidates, int preselected) override;

 private:
  std::function<QWidget*()> parent_;
};

}  // namespace zx
