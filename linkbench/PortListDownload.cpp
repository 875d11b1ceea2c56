#include "linkbench/PortListDownload.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace zwl {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const PortListDownloadOptions* options = nullptr;
  const std::function<void(int)>* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::string data;
  curl_off_t length = -1;
  bool started = false;  // the headers were in and the body began
  bool stalled = false;  // nothing arrived within the time-out
  curl_off_t lastNow = 0;
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  PortListDownloadResult::Status stop = PortListDownloadResult::Status::Ok;  // why the writer stopped
};

std::string Format(const char* format, long code, const std::string& url) {
  char buffer[64];
  std::string text;
  // Formats with one number and then the URL, or the URL alone.
  const std::string f(format);
  const std::size_t d = f.find("%d");
  if (d == std::string::npos) {
    const std::size_t s = f.find("%s");
    return f.substr(0, s) + url + f.substr(s + 2);
  }
  std::snprintf(buffer, sizeof buffer, "%ld", code);
  text = f.substr(0, d) + buffer + f.substr(d + 2);
  const std::size_t s = text.find("%s");
  return text.substr(0, s) + url + text.substr(s + 2);
}

size_t WriteBody(char* bytes, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.started) {
    t.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.length = length;
    if (length <= 0) {
      t.stop = PortListDownloadResult::Status::NoLength;
      return CURL_WRITEFUNC_ERROR;
    }
    if (static_cast<unsigned long long>(length) > t.options->maxBytes) {
      t.stop = PortListDownloadResult::Status::TooLarge;
      return CURL_WRITEFUNC_ERROR;
    }
    t.data.reserve(static_cast<std::size_t>(length));
  }
  // Never more than the announced length (nor the bound).
  if (t.data.size() + n > static_cast<std::size_t>(t.length)) {
    t.stop = PortListDownloadResult::Status::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  t.data.append(bytes, n);
  t.lastActivity = std::chrono::steady_clock::now();
  if (t.progress && *t.progress)
    (*t.progress)(static_cast<int>(static_cast<long long>(t.data.size()) * 100 / t.length));
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel && t.cancel->load()) return 1;
  const auto clock = std::chrono::steady_clock::now();
  if (now != t.lastNow) {
    t.lastNow = now;
    t.lastActivity = clock;
  }
  // The receive time-out: no data for the whole time-out ends the transfer.
  if (clock - t.lastActivity > std::chrono::milliseconds(t.options->timeoutMs)) {
    t.stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

PortListDownloadResult DownloadPortList(const std::string& url, const PortListDownloadOptions& options,
                                        const std::function<void(int percent)>& progress,
                                        const std::atomic<bool>* cancel) {
  using Status = PortListDownloadResult::Status;
  GlobalInit();
  PortListDownloadResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.status = Status::OpenFailed;
    result.errorCode = CURLE_FAILED_INIT;
    result.message = Format("Operation aborted: Failed (error code: %d) to open URL %s", CURLE_FAILED_INIT, url);
    return result;
  }
  Transfer t;
  t.curl = curl;
  t.options = &options;
  t.progress = &progress;
  t.cancel = cancel;

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (options.timeoutMs + 999) / 1000);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(curl);
  const long numeric = static_cast<long>(code);
  if (code == CURLE_OK && !t.started) {
    // Headers without a body: a length of 0 or none.
    t.stop = Status::NoLength;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  result.errorCode = static_cast<int>(code);
  if (code == CURLE_ABORTED_BY_CALLBACK && t.stalled) {
    result.errorCode = CURLE_OPERATION_TIMEDOUT;
    result.status = t.started ? Status::ReadFailed : Status::OpenFailed;
    result.message = Format(t.started ? "Operation aborted: Internet exception (code %d) while reading %s"
                                      : "Operation aborted: Failed (error code: %d) to open URL %s",
                            static_cast<long>(CURLE_OPERATION_TIMEDOUT), url);
  } else if (code == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->load()) {
    result.status = Status::Cancelled;
  } else if (t.stop == Status::NoLength) {
    result.status = Status::NoLength;
    result.message = Format("Operation aborted:  Couldn't access %s", 0, url);
  } else if (t.stop == Status::TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    result.status = Status::TooLarge;
    result.message = "Operation aborted: the list at " + url + " is larger than " +
                     std::to_string(options.maxBytes) + " bytes";
  } else if (code != CURLE_OK) {
    if (t.started) {
      result.status = Status::ReadFailed;
      result.message = Format("Operation aborted: Internet exception (code %d) while reading %s", numeric, url);
    } else {
      result.status = Status::OpenFailed;
      result.message = Format("Operation aborted: Failed (error code: %d) to open URL %s", numeric, url);
    }
  } else if (t.data.size() != static_cast<std::size_t>(t.length)) {
    // The connection ended before the announced length.
    result.status = Status::ReadFailed;
    result.errorCode = CURLE_PARTIAL_FILE;
    result.message = Format("Operation aborted: Internet exception (code %d) while reading %s",
                            static_cast<long>(CURLE_PARTIAL_FILE), url);
  } else {
    result.status = Status::Ok;
    result.data = std::move(t.data);
  }
  return result;
}

std::string ProgressPercentText(int percent) {
  const int shown = percent == 100 ? 100 : percent % 100;
  return std::to_string(shown) + "%";
}

PortListDownloader::PortListDownloader(std::string url, PortListDownloadOptions options) {
  thread_ = std::thread([this, url = std::move(url), options] {
    auto progress = [this](int percent) { percent_.store(percent); };
    result_ = DownloadPortList(url, options, progress, &cancel_);
    done_.store(true);
  });
}

PortListDownloader::~PortListDownloader() {
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
}

PortListDownloadResult PortListDownloader::Wait() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

}  // namespace zwl
