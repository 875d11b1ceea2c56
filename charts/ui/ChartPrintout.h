#pragma once
// The one-page printout of a chart: the chart painted over the whole printable area of the page,
// through the chart's own Paint. The print dialog offers no page range.
#include <QString>

#include "charts/Chart.h"

class QPrinter;
class QWidget;

namespace zw {

class ChartPrintout {
 public:
  // `chart` is not owned; null prints nothing.
  ChartPrintout(QString title, Chart* chart) : title_(std::move(title)), chart_(chart) {}

  const QString& Title() const { return title_; }
  // Only page 1 exists.
  static bool HasPage(int page) { return page == 1; }
  // Paints the chart over the printer's page; false when there is no chart or the page cannot
  // be painted.
  bool PrintPage(QPrinter& printer) const;
  // The print dialog over `parent`, offering a job named after the title (NamePrintJob), then
  // the page; false when cancelled or nothing printed.
  bool Print(QWidget* parent, QPrinter& printer) const;

 private:
  QString title_;
  Chart* chart_;
};

}  // namespace zw
