#pragma once
// Fetching the list of assigned port numbers from the "PortDesc Server" URL (HTTP, HTTPS or FTP,
// through libcurl). The transfer has 5000 ms time-outs for connecting and for a stalled transfer,
// needs the size in advance (the progress is a percentage of it), is bounded in size and can be
// cancelled. The result carries the bytes or the message the user is shown.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zwl {

struct PortListDownloadOptions {
  long timeoutMs = 5000;                            // connect and stalled-transfer time-outs
  std::size_t maxBytes = std::size_t{32} << 20;     // the largest list accepted
};

struct PortListDownloadResult {
  enum class Status {
    Ok,
    OpenFailed,   // the URL could not be opened (connect, name, HTTP error status)
    NoLength,     // the server gave no content length
    TooLarge,     // the content length is above the bound
    ReadFailed,   // the transfer broke off
    Cancelled,
  };
  Status status = Status::OpenFailed;
  int errorCode = 0;     // libcurl's code for the failures
  std::string data;      // the list when Ok
  std::string message;   // the text shown to the user on failure (empty for Ok and Cancelled)
};

// The progress window's percent text ("%d%c" with the value and "%"): 100 shows as 100, other
// values modulo 100.
std::string ProgressPercentText(int percent);

// Blocking download. `progress` (may be empty) gets the percentage (bytes read × 100 / content
// length) after every chunk; `cancel` (may be null) ends the transfer when it becomes true.
PortListDownloadResult DownloadPortList(const std::string& url, const PortListDownloadOptions& options,
                                        const std::function<void(int percent)>& progress,
                                        const std::atomic<bool>* cancel);

// The same download on its own thread, so the window stays alive: Cancel asks it to end, Done
// tells whether it has, Result gives the outcome once done. The destructor cancels and waits.
class PortListDownloader {
 public:
  PortListDownloader(std::string url, PortListDownloadOptions options = {});
  ~PortListDownloader();
  PortListDownloader(const PortListDownloader&) = delete;
  PortListDownloader& operator=(const PortListDownloader&) = delete;

  void Cancel() { cancel_.store(true); }
  bool Done() const { return done_.load(); }
  int Percent() const { return percent_.load(); }
  // Waits for the end and returns the result.
  PortListDownloadResult Wait();

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> percent_{0};
  PortListDownloadResult result_;
  std::thread thread_;
};

}  // namespace zwl
