#pragma once
// The toolkit's own file dialog guesses its column widths from a few sample texts, so a size of
// "39.5 KiB", a file type or a date shows cut ("39.…KiB"). This fits them to what they show.

class QFileDialog;

namespace zw {

// Each time `dialog` (the toolkit's dialog; the desktop's own is left alone) is shown or has
// listed a folder (once the listing, which comes in steps, has rested): the size, type and date columns take the width of their widest visible text and
// heading, the dialog grows (within its screen) until they and the name column fit, and the
// name column takes the room that is left.
void FitFileDialogColumns(QFileDialog& dialog);

}  // namespace zw
