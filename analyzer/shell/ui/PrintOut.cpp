#include "analyzer/shell/ui/PrintOut.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <memory>

#include "analyzer/base/ui/LayoutDialog.h"

namespace zx {
namespace {

// The document laid out for the printer: the text area is the printable page less the margins.
struct PrintLayout {
  std::unique_ptr<QTextDocument> doc;
  QRectF body;  // in device pixels, relative to the printable page
};

PrintLayout LayOut(QPrinter& printer, const QTextDocument& document) {
  PrintLayout layout;
  layout.doc.reset(document.clone());
  layout.doc->documentLayout()->setPaintDevice(&printer);
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  const double mx = kPrintMarginInches * printer.logicalDpiX();
  const double my = kPrintMarginInches * printer.logicalDpiY();
  QSizeF size(page.width() - 2 * mx, page.height() - 2 * my);
  if (size.width() < 1) size.setWidth(1);
  if (size.height() < 1) size.setHeight(1);
  layout.body = QRectF(QPointF(mx, my), size);
  layout.doc->setPageSize(size);
  return layout;
}

}  // namespace

int RichTextPageCount(QPrinter& printer, const QTextDocument& document) {
  return LayOut(printer, document).doc->pageCount();
}

// Paints `document` page by page with `painter` (begun on `printer`); every page but the job's
// first starts a new sheet. Returns the pages painted.
static int PaintRichText(QPrinter& printer, QPainter& painter, const QTextDocument& document, bool& firstPage,
                         const std::function<bool()>& cancelled) {
  PrintLayout layout = LayOut(printer, document);
  // The page count is fixed before the loop, so a page that holds nothing cannot keep it going.
  const int pages = std::max(1, layout.doc->pageCount());
  const double pageHeight = layout.body.height();
  int printed = 0;
  for (int page = 0; page < pages; ++page) {
    if (!firstPage) {
      if (cancelled && cancelled()) break;
      printer.newPage();
    }
    firstPage = false;
    painter.save();
    painter.translate(layout.body.left(), layout.body.top() - page * pageHeight);
    QRectF clip(0, page * pageHeight, layout.body.width(), pageHeight);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    painter.setClipRect(clip);
    layout.doc->documentLayout()->draw(&painter, context);
    painter.restore();
    ++printed;
  }
  return printed;
}

int PrintRichText(QPrinter& printer, const QTextDocument& document, const std::function<bool()>& cancelled) {
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  bool firstPage = true;
  const int printed = PaintRichText(printer, painter, document, firstPage, cancelled);
  painter.end();
  return printed;
}

APXPrintOut::APXPrintOut(QPrinter& printer, std::string title, QWidget* window, bool scale)
    : printer_(printer), title_(std::move(title)), window_(window), scale_(scale) {}

int APXPrintOut::MaxPage() const {
  if (auto* dialog = dynamic_cast<LayoutDialog*>(window_)) return std::max(1, dialog->GetPrintPageCount());
  return 1;
}

int APXPrintOut::Print(bool& printingFlag, const std::function<bool()>& cancelled) {
  struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
  } scope(printingFlag);
  auto* dialog = dynamic_cast<LayoutDialog*>(window_);
  if (dialog != nullptr) dialog->BeginPrint();
  printer_.setDocName(QString::fromStdString(title_));
  // A window of several print pages (the capture window's selected packets) gives a text
  // window per page; they print one after another.
  const int windows = dialog != nullptr ? std::max(1, dialog->GetPrintPageCount()) : 1;
  int printed = 0;
  QPainter painter;
  bool begun = false;
  bool firstPage = true;
  for (int page = 1; page <= windows; ++page) {
    if (page > 1 && cancelled && cancelled()) break;
    auto* text = qobject_cast<QTextEdit*>(dialog != nullptr ? dialog->GetPrintWindow(page) : window_);
    if (text == nullptr) continue;
    if (!begun && !(begun = painter.begin(&printer_))) break;
    printed += PaintRichText(printer_, painter, *text->document(), firstPage, cancelled);
  }
  if (begun) painter.end();
  if (dialog != nullptr) dialog->EndPrint();
  return printed;
}

}  // namespace zx
