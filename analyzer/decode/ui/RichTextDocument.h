#pragma once
// Shows the decode engine's rich text in a QTextDocument: the runs of the rich-text reader
// (analyzer/decode/RichText.h) inserted as plain characters with their formats over the
// window's fixed font. Nothing of the text is ever read as markup.
#include <QColor>
#include <QFont>
#include <string_view>

class QTextDocument;

namespace zx {

// Replaces `document`'s contents with `rtf`. Characters without a colour of their own take
// `textColor`; sizes come from the text, the face from `font`.
void FillRichTextDocument(QTextDocument& document, std::string_view rtf, const QFont& font, const QColor& textColor);

}  // namespace zx
