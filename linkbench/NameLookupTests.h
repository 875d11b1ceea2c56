#pragma once
// Name Lookup and Name Scan, the test halves of tools 4 and 5.
//
// Name Lookup turns one host name into its address, or one address into its name, and checks the
// answer by the opposite lookup. Name Scan looks up the name of every address of a range and
// lists the addresses that have one. Both use the host's name services (hosts file, DNS) on the
// tool window's worker, through lookups that are safe on several threads at once and that a
// cancel stops waiting for at once.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class ListView;
class TextControl;

class CNameLookupTest final : public CToolTest {
 public:
  CNameLookupTest();

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0, or -1 when cancelled (then without a result). The result goes into `result` (the
  // read-only results edit) as well.
  int Run(CommandTarget* window, TextControl* status, TextControl* result);

  std::string query;
  std::string Result() const;

  void SetNameService(NameService names) { names_ = std::move(names); }

 private:
  mutable std::mutex mutex_;
  std::string result_;
  NameService names_;
};

class CNameScanTest final : public CToolTest {
 public:
  CNameScanTest();

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1 an address did not resolve or the end is below the start, -1 cancelled.
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  std::string startAddress;
  std::string endAddress;
  int removeUnresolved = 0;  // no control sets it; the report prints it

  std::vector<std::string> Results() const;

  void SetNameService(NameService names) { names_ = std::move(names); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> results_;
  NameService names_;
};

}  // namespace zwl
