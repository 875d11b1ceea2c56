#pragma once
// The Throughput Tester, the test half of tool 10: how fast an FTP or web server delivers data.
// An FTP URL lists a folder or downloads one file (size, time, kilobytes per second); an HTTP URL
// downloads the page and, for an HTML page, every resource it names in "src=" and "background="
// attributes, adding up bytes and time. Transfers go through libcurl with a buffer of 256 KiB and
// no per-chunk work besides counting; the window's figures are refreshed about ten times a second.
//
// Every transfer has a 5000 ms connect time-out (for FTP the TCP connect alone: the greeting and
// the login's replies are awaited like every later reply), awaits each FTP reply and the server's
// data connection 5 s, and ends when it stalls for 5 s; a cancel ends it at the next chunk or
// progress tick. The reference scan fetches each resource once, at most
// kReferenceDepthLimit pages deep, and reads at most kPageScanLimit bytes of a page.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linkbench/AddressResolvers.h"
#include "linkbench/ToolTest.h"

namespace zwl {

class CommandTarget;
class ListView;
class TextControl;

inline constexpr std::size_t kPageScanLimit = std::size_t{4} << 20;
inline constexpr int kReferenceDepthLimit = 16;

// The URL as the tester reads it. The user part is looked for only before the first "/" after
// the scheme, and its last "@" ends it (so a password may hold "@", and a file name "a@b.txt" is
// a file name). A port after the host ("127.0.0.1:2121") stays part of the host and is used.
// The part after the last "/" is the file, also right after the host ("ftp://h/readme.txt"); a
// folder is written with its closing "/".
struct ThroughputUrl {
  enum class Scheme { None, Http, Ftp };
  Scheme scheme = Scheme::None;
  std::string user;
  std::string password;
  bool hasUser = false;
  bool hasPassword = false;
  std::string host;
  std::string path;  // with a leading "/"
  std::string file;  // empty for a folder
};
ThroughputUrl ParseThroughputUrl(std::string_view url);

// The URL with the password of its user part left out ("ftp://u:p@h/" -> "ftp://u@h/").
std::string UrlWithoutPassword(std::string_view url);
// The URL with every character of the password of its user part shown as "*".
std::string UrlWithMaskedPassword(std::string_view url);

// One entry of an FTP folder listing ("ls -l" form of Unix servers, or the DOS form).
struct FtpListEntry {
  std::string name;
  bool directory = false;
};
// Parses one LIST line; false for lines that name no entry ("total 12", blank lines, ".", "..").
bool ParseFtpListLine(std::string_view line, FtpListEntry& entry);

// The references of an HTML page, in the order they are fetched: the page must hold "<HTML>" or
// "<html>"; it is cut at "</HTML>" (else "</html>"); then "src=", "SRC=", "background=" and
// "BACKGROUND=" are searched in turn over the whole page. A reference is the text after the
// keyword without leading blanks and one leading double quote, cut before a blank, a double quote
// or the end of the tag; empty ones are left out.
std::vector<std::string> PageReferences(std::string_view page);

// "%.3f".
std::string ThreeDecimals(double value);
// The speed text: "%.3f KBytes/sec" of bytes per second / 1024, or "Very Fast!" below one
// millisecond (the FTP download's time, shown in whole milliseconds as "< 1").
std::string SpeedText(double bytes, double milliseconds);
// The same, "Very Fast!" exactly when the time beside it is shown as zero.
std::string SpeedText(double bytes, double milliseconds, bool timeShownAsZero);

// The figures of the window, written while a transfer runs.
struct ThroughputDisplay {
  TextControl* count = nullptr;
  TextControl* totalSize = nullptr;
  TextControl* totalTime = nullptr;
  TextControl* speed = nullptr;
};

// The window's results as before any test: Speed empty, Total Size, Count and Total Time "0",
// the list emptied. Every run starts with them so, and a listing then sets only Count.
void ClearThroughputFigures(ListView* list, const ThroughputDisplay& display);

class CThroughputTest final : public CToolTest {
 public:
  CThroughputTest();

  void Execute() override;
  void ClearResults() override;
  std::string GetToolName() const override;
  void WriteParameters(std::ostream& file) const override;
  void WriteResults(std::ostream& file) const override;

  // The window's run: the results and figures cleared, then the FTP or HTTP test by the URL's
  // scheme. 0 completed, positive failed
  // (the status says why; an error code of the transfer where there is one), -1 cancelled.
  int Run(CommandTarget* window, TextControl* status, ListView* list, const ThroughputDisplay& display);

  // The name services that find the server's address; tests replace them.
  void SetNameService(NameService names) { names_ = std::move(names); }

  std::string url = "ftp://";
  std::string user = "anonymous";
  std::string password = "name@site";

  // What the last parse found.
  const ThroughputUrl& Parsed() const { return parsed_; }
  // The combo text for a clicked row: the row's name made into a URL of the same server (without
  // the password, which the password field keeps).
  std::string RowUrl(std::string_view rowName) const;

  std::vector<std::string> Results() const;
  // The HTTP run's totals.
  double TotalBytes() const { return totalBytes_; }
  double TotalMilliseconds() const { return totalMs_; }
  // Every absolute URL the last HTTP run fetched, in order.
  std::vector<std::string> Fetched() const;

 private:
  int RunFtp(TextControl* status, ListView* list, const ThroughputDisplay& display);
  int RunHttp(TextControl* status, ListView* list, const ThroughputDisplay& display);
  int FetchHttp(const std::string& reference, const std::string& base, int depth, TextControl* status,
                ListView* list, const ThroughputDisplay& display);
  void AddResult(std::string line);

  NameService names_;
  ThroughputUrl parsed_;
  mutable std::mutex mutex_;
  std::vector<std::string> results_;
  std::vector<std::string> fetched_;
  std::set<std::string> visited_;
  double totalBytes_ = 0;
  double totalMs_ = 0;
  int count_ = 0;
};

}  // namespace zwl
