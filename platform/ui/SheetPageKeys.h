#pragma once
// The keys that turn the pages of a property sheet, as the system's own sheets have them:
// Ctrl+Tab and Ctrl+PageDown to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to the one before,
// from the last page round to the first and back. They work wherever the focus is in the sheet's
// window, on a page or on one of the buttons beside the pages (OK, Cancel, Apply, Help), also in
// a control that has its own use for Tab or PageDown (a drop-down list, a list).
class QTabWidget;

namespace zw {

// Gives `pages` (the sheet's tabs) the page keys for every control of its window.
void SheetPageKeys(QTabWidget* pages);

}  // namespace zw
