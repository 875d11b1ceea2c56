// The name a print job goes by: the file the print dialog offers after a printout to a file is
// the printing window's own name in that folder; after a printout to a printer only the document
// name changes.

#include "platform/ui/PrintJobName.h"

#include <gtest/gtest.h>

#include "platform/testing/QtTestApp.h"

namespace zw {
namespace {

TEST(PrintJobNameTest, TheFileOfferedIsTheWindowsNameInTheFolderOfThePreviousFile) {
  struct Case {
    const char* what;
    const char* previous;
    const char* name;
    const char* offered;
  };
  const Case cases[] = {
      {"after a printer: nothing", "", "Size Statistics", ""},
      {"after another window's file", "/home/u/prints/History Statistics.pdf", "Size Statistics",
       "/home/u/prints/Size Statistics.pdf"},
      {"after a file named by the user", "/home/u/prints/morning.pdf", "History Statistics",
       "/home/u/prints/History Statistics.pdf"},
      {"a title naming a path", "/home/u/prints/a.pdf", "Capture - /tmp/x/trace.pkt",
       "/home/u/prints/Capture - -tmp-x-trace.pkt.pdf"},
      {"an empty title", "/home/u/prints/a.pdf", " ", "/home/u/prints/print.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrintFileFor(c.previous, c.name).toStdString(), c.offered);
  }
}

TEST(PrintJobNameTest, NamingAJobKeepsAPrinterAndMovesAFileToTheWindowsName) {
  test::QtTestApp();
  QPrinter printer;
  printer.setOutputFormat(QPrinter::NativeFormat);
  NamePrintJob(printer, "Size Statistics");
  EXPECT_EQ(printer.docName(), "Size Statistics");
  EXPECT_TRUE(printer.outputFileName().isEmpty());

  printer.setOutputFileName("/home/u/prints/Size Statistics.pdf");
  NamePrintJob(printer, "History Statistics");
  EXPECT_EQ(printer.docName(), "History Statistics");
  EXPECT_EQ(printer.outputFileName(), "/home/u/prints/History Statistics.pdf");
  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
}

}  // namespace
}  // namespace zw
