#include "analyzer/decode/ui/RichTextDocument.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "analyzer/decode/RichText.h"
#include "analyzer/widgets/ui/QtColors.h"

namespace zx {

void FillRichTextDocument(QTextDocument& document, std::string_view rtf, const QFont& font, const QColor& textColor) {
  document.clear();
  document.setDefaultFont(font);
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  for (const RichTextRun& run : ReadRichText(rtf)) {
    QTextCharFormat format;
    QFont runFont = font;
    runFont.setPointSizeF(run.format.halfPoints / 2.0);
    runFont.setBold(run.format.bold);
    runFont.setItalic(run.format.italic);
    runFont.setUnderline(run.format.underline);
    format.setFont(runFont);
    format.setForeground(run.format.hasColor ? ToQColor(run.format.color) : textColor);
    // Lines become blocks; the text between is inserted as it is.
    std::string_view text = run.text;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      if (!line.empty()) {
        cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())), format);
      }
      if (end == std::string_view::npos) break;
      cursor.insertBlock(QTextBlockFormat(), format);
      text.remove_prefix(end + 1);
    }
  }
  cursor.endEditBlock();
}

}  // namespace zx
