#pragma once
// Trace Route, the test half of tool 3: ICMP echo requests to the target with a time-to-live that
// grows by one on every try; every router whose "time exceeded" answer comes back, and at last the
// target itself, is listed with its reply time, and a CResultListResolver of the run names the
// hops on a second worker while the trace goes on.
//
// The trace ends when the target answers, after four tries in a row without an answer, when the
// maximum number of answering hops is reached, or when the time-to-live has passed 255.

#include <cstdint>
#include <string>

#include "linkbench/AddressResolvers.h"
#include "linkbench/IcmpEcho.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class ListView;
class TextControl;

inline constexpr int kRunRecordFailed = 10;

class CTraceRouteTest final : public CToolTest {
 public:
  CTraceRouteTest();  // time-out and size from the preferences

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1 out of memory, 2 the address did not resolve, 4 no ICMP, -1 cancelled.
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  // Parameters.
  std::string address;
  std::uint16_t maximumHops = 32;
  std::uint32_t timeout = 1000;
  std::uint16_t size = 64;

  // The hop records (address, name, time text) of the last run.
  std::vector<ResolvableResult> Hops() const { return hops_.Snapshot(); }

  void SetIcmpOpener(IcmpOpener opener) { opener_ = std::move(opener); }
  void SetNameService(NameService names) { names_ = std::move(names); }
  // The longest the end of a run waits for the hop names.
  void SetResolverWaitLimit(std::chrono::milliseconds limit) { resolverLimit_ = limit; }

 private:
  // The report writer pads the stored texts themselves, as the report always has.
  mutable ResolvableResultList hops_;
  IcmpOpener opener_ = DefaultIcmpOpener();
  NameService names_;
  std::chrono::milliseconds resolverLimit_ = kResolverWaitLimit;
};

}  // namespace zwl
