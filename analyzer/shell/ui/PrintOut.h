#pragma once
// Printing of a child window. The printout takes the window that the active child frame holds;
// when that is a LayoutDialog it tells it when the job begins and ends and asks it for the print
// window of each of its print pages (the capture window gives one per selected packet), which
// print one after another. A rich-text window (a QTextEdit) is printed across as many pages as its text
// needs, each laid out inside the printable page less half an inch on every side; other windows
// print their own way (charts, the decode window) and print nothing here.
//
// While the job runs the application's Printing flag is set; it is cleared again however the
// job ends.
#include <functional>
#include <string>

class QPrinter;
class QTextDocument;
class QWidget;

namespace zx {

// Half an inch, the margin inside the printable page.
inline constexpr double kPrintMarginInches = 0.5;

// Prints `document` on `printer` page by page; `cancelled` is asked between pages (null: never).
// Returns the number of pages printed (0 when the printer could not start).
int PrintRichText(QPrinter& printer, const QTextDocument& document, const std::function<bool()>& cancelled = {});
// The number of pages PrintRichText makes of `document` on `printer`.
int RichTextPageCount(QPrinter& printer, const QTextDocument& document);

class APXPrintOut {
 public:
  // `window` is the child frame's client window (not owned); `scale` maps its drawing onto
  // the page.
  APXPrintOut(QPrinter& printer, std::string title, QWidget* window, bool scale);

  // The pages the print dialog offers: 1 to the LayoutDialog's page count (1 for other windows).
  int MaxPage() const;
  // Runs the job with `printingFlag` set for its duration; returns the pages printed.
  int Print(bool& printingFlag, const std::function<bool()>& cancelled = {});

  const std::string& Title() const { return title_; }
  bool Scale() const { return scale_; }

 private:
  QPrinter& printer_;
  std::string title_;
  QWidget* window_;
  bool scale_;
};

}  // namespace zx
