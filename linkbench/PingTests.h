#pragma once
// Ping and Ping Scan, the test halves of tools 1 and 2.
//
// CPingTest sends a series of ICMP echo requests to one host and keeps one line per echo (the
// reply time or the error) with sent, received and lost counts and the minimum, maximum and
// average reply time. CPingScanTest sends one echo to every address of a range and lists the
// addresses that answer; the Ping Scan window names them in the background with its
// CAddressResolver (RunPingScanWithResolver below is that window's part of a run).
//
// Run executes on the tool window's worker; the window references (the window to post commands
// to, the status text, the result list) may be absent, and status texts are written only while
// the report flag is on. Counters are atomic so that the GUI may read them during a run.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/IcmpEcho.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class ListView;
class TextControl;

// Results of a run besides those of CToolTest.
inline constexpr int kRunOutOfMemory = 1;
inline constexpr int kRunAddressInvalid = 2;
inline constexpr int kRunStartAboveEnd = 3;
inline constexpr int kRunIcmpUnavailable = 4;

// "< 1" for a time of 0, else the decimal time.
std::string ReplyTimeText(std::uint32_t milliseconds);
// Sleeps `milliseconds`, ending early when `cancelled` says so (checked at least every 50 ms).
void SleepUnlessCancelled(std::uint32_t milliseconds, const std::function<bool()>& cancelled);

class CPingTest final : public CToolTest {
 public:
  CPingTest();  // time-out and size from the preferences

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;
  void WriteStatistics(std::ostream& file) const override;

  // 0 completed, 1 out of memory, 2 the address did not resolve, 4 no ICMP, -1 cancelled.
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  // Parameters (set before a run).
  std::string address;
  std::uint32_t count = 10;
  std::uint32_t interval = 1000;
  std::uint32_t timeout = 1000;
  std::uint16_t size = 64;

  // Results.
  std::vector<std::string> Results() const;
  std::uint32_t Sent() const { return sent_.load(); }
  std::uint32_t Received() const { return received_.load(); }
  std::uint32_t Lost() const { return lost_.load(); }
  std::uint32_t Minimum() const { return minimum_.load(); }
  std::uint32_t Maximum() const { return maximum_.load(); }
  std::uint32_t Average() const { return average_.load(); }

  // Adds one reply time to the statistics (received + 1, minimum, maximum, average).
  void CountReply(std::uint32_t milliseconds);

  void SetIcmpOpener(IcmpOpener opener) { opener_ = std::move(opener); }
  void SetNameService(NameService names) { names_ = std::move(names); }

 private:
  void AddResult(std::string line);

  mutable std::mutex mutex_;
  std::vector<std::string> results_;
  std::atomic<std::uint32_t> sent_{0}, received_{0}, lost_{0}, minimum_{0}, maximum_{0}, average_{0};
  bool haveMinimum_ = false;
  std::uint64_t total_ = 0;
  IcmpOpener opener_ = DefaultIcmpOpener();
  NameService names_;
};

class CPingScanTest final : public CToolTest {
 public:
  CPingScanTest();  // time-out and size from the preferences

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // 0 completed, 1 out of memory, 2 an address did not resolve, 3 start above end, 4 no ICMP,
  // -1 cancelled (the resolve flag is then off).
  int Run(CommandTarget* window, TextControl* status, ListView* list);

  // The window's part on a progress command: wakes the resolver while the resolve flag is on.
  void OnProgress();
  // Takes the result lines from the list (four columns, as the window does after a run).
  void TakeResultsFromList(const ListView& list);

  // Parameters.
  std::string startAddress;
  std::string endAddress;
  std::uint32_t timeout = 1000;
  std::uint16_t size = 64;

  std::vector<std::string> Results() const;

  void SetIcmpOpener(IcmpOpener opener) { opener_ = std::move(opener); }
  void SetNameService(NameService names) { names_ = std::move(names); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> results_;
  // Kept from one run to the next.
  std::unique_ptr<IcmpEchoer> icmp_;
  IcmpOpener opener_ = DefaultIcmpOpener();
  NameService names_;
};

// The Ping Scan window's run: clears the list and the results, runs the scan, and unless the
// window is closing lets the resolver name the rows (status "Resolving...", a bounded wait) and
// takes the result lines from the list. When the window is closing the resolver is stopped.
// Returns the scan's result.
int RunPingScanWithResolver(CPingScanTest& test, CAddressResolver& resolver, CommandTarget* window,
                            TextControl* status, ListView* list, const std::function<bool()>& closing,
                            std::chrono::milliseconds resolverLimit = kResolverWaitLimit);

// Sets up a Ping Scan window's resolver: named after the tool with " Resolver", watching the
// test, reading column 0 and writing names into column 2; the test refers to it.
void ConfigurePingScanResolver(CPingScanTest& test, CAddressResolver& resolver, ListView* list);

}  // namespace zwl
