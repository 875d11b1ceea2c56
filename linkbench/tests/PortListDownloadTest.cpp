// Downloading the port list through libcurl from a small HTTP server on 127.0.0.1 that each test
// starts itself: sizes, missing lengths, error statuses, broken and stalled transfers, cancel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "linkbench/PortDescriptionsModel.h"
#include "linkbench/PortListDownload.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

// Answers every connection on 127.0.0.1 with one scripted response; with `stall` it then keeps
// the connection open without sending more until the server stops.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string response, bool stall = false)
      : response_(std::move(response)), stall_(stall) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Url(const std::string& path = "/port-numbers") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool Ready() const { return port_ != 0; }
  std::string LastRequest() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd c{client, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        request_ = request;
      }
      std::size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t n = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      while (stall_ && !stop_.load()) std::this_thread::sleep_for(10ms);
      ::close(client);
    }
  }

  std::string response_;
  bool stall_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string request_;
};

std::string Response(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// Keeps the test's transfers off any proxy named in the environment.
class LinkbenchPortListDownload : public ::testing::Test {
 protected:
  zw::test::ScopedEnv noProxy1{"no_proxy", std::string("*")};
  zw::test::ScopedEnv noProxy2{"NO_PROXY", std::string("*")};
  zw::test::ScopedEnv proxy1{"http_proxy", std::nullopt};
  zw::test::ScopedEnv proxy2{"HTTP_PROXY", std::nullopt};
  zw::test::ScopedEnv proxy3{"all_proxy", std::nullopt};
  zw::test::ScopedEnv proxy4{"ALL_PROXY", std::nullopt};
  PortListDownloadOptions options;
};

const std::string kList =
    "# Port numbers\n"
    "echo            7/tcp    Echo\n"
    "echo            7/udp    Echo\n"
    "ftp            21/tcp    File Transfer [Control]\n"
    "telnet         23/tcp    Telnet\n";

TEST_F(LinkbenchPortListDownload, AListWithItsLengthArrivesWhole) {
  LoopbackHttpServer server(
      Response("200 OK", "Content-Length: " + std::to_string(kList.size()) + "\r\nContent-Type: text/plain\r\n", kList));
  ASSERT_TRUE(server.Ready());
  int last = -1;
  const auto result = DownloadPortList(server.Url(), options, [&](int percent) { last = percent; }, nullptr);
  ASSERT_EQ(result.status, PortListDownloadResult::Status::Ok) << result.message;
  EXPECT_EQ(result.data, kList);
  EXPECT_EQ(last, 100);
  EXPECT_NE(server.LastRequest().find("GET /port-numbers "), std::string::npos);
  EXPECT_NE(server.LastRequest().find("no-cache"), std::string::npos);

  // Merged into the window's table.
  CPortDescriptionTable table;
  table.AddRecord(9999, kProtocolTcp, "mine", "the user's own");
  CPortDescriptionsModel model(table);
  zw::RecordingMessageSink messages;
  EXPECT_TRUE(model.ApplyDownload(result, messages));
  EXPECT_EQ(table.Count(), 3);
  EXPECT_EQ(table.Find(7, kProtocolTcp)->protocol, kProtocolBoth);
}

TEST_F(LinkbenchPortListDownload, FailuresGiveTheirMessages) {
  using Status = PortListDownloadResult::Status;
  struct Case {
    std::string response;
    Status status;
    std::string message;  // with %s for the URL
  };
  const Case cases[] = {
      {Response("200 OK", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"), Status::NoLength,
       "Operation aborted:  Couldn't access %s"},
      {Response("200 OK", "Content-Length: 0\r\n", ""), Status::NoLength, "Operation aborted:  Couldn't access %s"},
      {Response("404 Not Found", "Content-Length: 9\r\n", "not found"), Status::OpenFailed,
       "Operation aborted: Failed (error code: 22) to open URL %s"},
      {Response("200 OK", "Content-Length: 1000\r\n", "7/tcp cut"), Status::ReadFailed,
       "Operation aborted: Internet exception (code 18) while reading %s"},
      {Response("200 OK", "Content-Length: 4294967295\r\n", "x"), Status::TooLarge, ""},
      {Response("200 OK", "Content-Length: 99999999999999\r\n", "x"), Status::TooLarge, ""},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server(c.response);
    ASSERT_TRUE(server.Ready());
    const auto result = DownloadPortList(server.Url(), options, {}, nullptr);
    EXPECT_EQ(result.status, c.status) << c.response.substr(0, 60) << " -> " << result.message;
    if (!c.message.empty()) {
      std::string expected = c.message;
      expected.replace(expected.find("%s"), 2, server.Url());
      EXPECT_EQ(result.message, expected);
    } else {
      EXPECT_NE(result.message.find("larger than"), std::string::npos);
    }
    EXPECT_TRUE(result.data.empty());
  }
}

TEST(LinkbenchPortListProgress, PercentText) {
  EXPECT_EQ(ProgressPercentText(0), "0%");
  EXPECT_EQ(ProgressPercentText(42), "42%");
  EXPECT_EQ(ProgressPercentText(100), "100%");
}

TEST_F(LinkbenchPortListDownload, ABoundBelowTheLengthRefusesTheList) {
  LoopbackHttpServer server(Response("200 OK", "Content-Length: " + std::to_string(kList.size()) + "\r\n", kList));
  options.maxBytes = 20;
  const auto result = DownloadPortList(server.Url(), options, {}, nullptr);
  EXPECT_EQ(result.status, PortListDownloadResult::Status::TooLarge);
}

TEST_F(LinkbenchPortListDownload, NothingListeningFailsToOpen) {
  // A port that was just free and is closed again.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  const auto result = DownloadPortList(url, options, {}, nullptr);
  EXPECT_EQ(result.status, PortListDownloadResult::Status::OpenFailed);
  EXPECT_EQ(result.message, "Operation aborted: Failed (error code: 7) to open URL " + url);

  // A scheme the program does not fetch.
  const auto file = DownloadPortList("file:///etc/services", options, {}, nullptr);
  EXPECT_EQ(file.status, PortListDownloadResult::Status::OpenFailed);
}

TEST_F(LinkbenchPortListDownload, AStalledTransferEndsAfterTheTimeout) {
  LoopbackHttpServer server(Response("200 OK", "Content-Length: 100000\r\n", "echo 7/tcp Echo\n"), true);
  options.timeoutMs = 1000;
  const auto start = std::chrono::steady_clock::now();
  const auto result = DownloadPortList(server.Url(), options, {}, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, PortListDownloadResult::Status::ReadFailed);
  EXPECT_EQ(result.errorCode, 28);
  EXPECT_LT(took, 8s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();

  // A server that accepts and never answers: the URL does not open.
  LoopbackHttpServer silent("", true);
  const auto none = DownloadPortList(silent.Url(), options, {}, nullptr);
  EXPECT_EQ(none.status, PortListDownloadResult::Status::OpenFailed);
  EXPECT_EQ(none.message, "Operation aborted: Failed (error code: 28) to open URL " + silent.Url());
}

TEST_F(LinkbenchPortListDownload, CancelEndsTheBackgroundDownload) {
  LoopbackHttpServer server(Response("200 OK", "Content-Length: 100000\r\n", "echo 7/tcp Echo\n"), true);
  options.timeoutMs = 60000;  // the stalled transfer would end only then
  PortListDownloader downloader(server.Url(), options);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(downloader.Done());
  const auto start = std::chrono::steady_clock::now();
  downloader.Cancel();
  const auto result = downloader.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(result.status, PortListDownloadResult::Status::Cancelled);
  EXPECT_TRUE(downloader.Done());

  // Destroyed while running: cancelled and waited for.
  auto running = std::make_unique<PortListDownloader>(server.Url(), options);
  std::this_thread::sleep_for(50ms);
  running.reset();
}

}  // namespace
}  // namespace zwl
