#pragma once
// The access keys of the windows inside the main window's client area. A child window's buttons,
// check boxes and labelled fields carry access keys ("De&tails...", "&Sort..."), and so does the
// main menu ("&Tools", "&Statistics"): in one main window the two would clash, and the menu bar
// would take the key. While a child window has the focus its own controls come first: Alt and
// the letter presses its button, toggles its check box, picks its radio button or moves the
// focus to a label's field; a letter that two of its controls share moves the focus from one to
// the next. A letter none of its enabled, shown controls carries goes on to the main menu (see
// platform/ui/AccessKeys.h).
#include <QObject>

class QMdiArea;
class QWidget;

namespace zx {

class ChildAccessKeys : public QObject {
 public:
  // Watches the key presses of the application while the focus is in a child of `area`.
  explicit ChildAccessKeys(QMdiArea& area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMdiArea& area_;
};

}  // namespace zx
