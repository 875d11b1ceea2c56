#pragma once
// The access keys a window's controls carry, on every page (shown or not): buttons, labels with a
// field to go to, check box titles. For tests that a key is given and given once.
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QWidget>

namespace zw::test {

// Each access key's letter (upper case) with the texts of the controls that carry it.
inline std::map<char, std::vector<std::string>> AccessKeyTexts(const QWidget& window) {
  std::map<char, std::vector<std::string>> keys;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->buddy() != nullptr) text = label->text();
    if (auto* group = qobject_cast<QGroupBox*>(w); group != nullptr && group->isCheckable()) text = group->title();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty()) continue;
    keys[static_cast<char>(key[0].key() & 0x7f)].push_back(text.toStdString());
  }
  return keys;
}

}  // namespace zw::test
