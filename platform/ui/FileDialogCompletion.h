#pragma once
// The toolkit's own file dialog keeps its name field's completion list open after Enter entered
// the folder that was typed there: the list of that folder's names then covers the file type
// box until Escape. This closes it.

class QFileDialog;

namespace zw {

// After Enter in `dialog`'s name field (the toolkit's dialog; the desktop's own is left alone),
// once the dialog has acted on it and still shows, the field's completion list is closed.
void CloseCompletionAfterEnter(QFileDialog& dialog);

}  // namespace zw
