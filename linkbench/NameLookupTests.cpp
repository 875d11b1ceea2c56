#include "linkbench/NameLookupTests.h"

#include <ostream>

#include "linkbench/NetPrimitives.h"
#include "linkbench/ToolViews.h"

namespace zwl {

// ---- CNameLookupTest ----

CNameLookupTest::CNameLookupTest() : CToolTest(4) {}

void CNameLookupTest::Execute() { RunExecuteSteps(true); }

std::string CNameLookupTest::GetToolName() const { return "Name Lookup"; }

void CNameLookupTest::ClearResults() {
  std::lock_guard lock(mutex_);
  result_.clear();
}

std::string CNameLookupTest::Result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

int CNameLookupTest::Run(CommandTarget* /*window*/, TextControl* status, TextControl* resultEdit) {
  // Cancel ends the run at once, also in the middle of a lookup; a cancelled lookup has no answer.
  const CancelCheck cancelled = Cancelled();
  std::string result = "Unresolved: ";
  std::uint32_t address = 0;
  int error = 0;
  bool found = false;
  if (ParseDottedAddress(query, address)) {
    ReportStatus(status, "Resolving IP address... ");
    std::string name;
    if (names_.Reverse(address, name, error, cancelled)) {
      found = true;
      result = name;
      std::uint32_t check = 0;
      int checkError = 0;
      if (names_.Forward(name, check, checkError, cancelled)) result += " [" + DottedAddress(check) + "]";
      else result += "[Unresolved]";
    }
  } else {
    ReportStatus(status, "Resolving host name... ");
    if (names_.Forward(query, address, error, cancelled)) {
      found = true;
      result = DottedAddress(address);
      std::string name;
      int checkError = 0;
      if (names_.Reverse(address, name, checkError, cancelled)) result += " [" + name + "]";
      else result += "[Unresolved]";
    }
  }
  if (cancelled()) return kRunCancelled;
  if (!found) result = "Unresolved: " + WsaErrorText(error);
  {
    std::lock_guard lock(mutex_);
    result_ = result;
  }
  ReportStatus(resultEdit, result);
  return kRunCompleted;
}

void CNameLookupTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "IP Address or Host Name: " << query << " \n";
}

void CNameLookupTest::WriteResults(std::ostream& file) const {
  file << "Results \n"
       << "******** \n"
       << "Resolved Name or IP Address [Resolved To]: " << Result() << " \n";
}

// ---- CNameScanTest ----

CNameScanTest::CNameScanTest() : CToolTest(5) {}

void CNameScanTest::Execute() { RunExecuteSteps(true); }

std::string CNameScanTest::GetToolName() const { return "Name Lookup Scan"; }

void CNameScanTest::ClearResults() {
  std::lock_guard lock(mutex_);
  results_.clear();
}

std::vector<std::string> CNameScanTest::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

int CNameScanTest::Run(CommandTarget* /*window*/, TextControl* status, ListView* list) {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  const CancelCheck cancelled = Cancelled();
  if (const int invalid = ResolveAddressRange(
          names_, startAddress, endAddress, [&](const std::string& text) { ReportStatus(status, text); }, first, last,
          cancelled);
      invalid != 0)
    return invalid < 0 ? kRunCancelled : 1;
  int error = 0;
  ReportStatus(status, "Starting Name scan");
  for (std::uint32_t host = first;; ++host) {
    if (cancelled()) return kRunCancelled;
    const std::uint32_t address = ToNetworkOrder(host);
    const std::string dotted = DottedAddress(address);
    ReportStatus(status, "Resolving " + dotted + " ...");
    std::string name;
    if (host != 0xFFFFFFFFu && names_.Reverse(address, name, error, cancelled)) {
      // An answer that came with the cancel is not listed.
      if (cancelled()) return kRunCancelled;
      if (list) list->AppendRow({dotted, name});
      std::lock_guard lock(mutex_);
      results_.push_back(dotted + "\t" + name);
    }
    if (host == last) break;  // never wraps past 255.255.255.255
  }
  // A cancel during the last address's lookup still counts as a cancel.
  return IsCancelRequested() ? kRunCancelled : kRunCompleted;
}

void CNameScanTest::WriteParameters(std::ostream& file) const {
  file << "Parameters \n"
       << "*********** \n"
       << "Start Address: " << startAddress << " \n"
       << "End Address: " << endAddress << " \n"
       << "Remove Unresolved: " << (removeUnresolved ? "Yes" : "No") << " \n";
}

void CNameScanTest::WriteResults(std::ostream& file) const {
  file << "Results\n"
       << "IP Address\t Resolved Name\n"
       << std::string(63, '*') << "\n";
  for (const auto& line : Results()) file << line << "\n";
}

}  // namespace zwl
