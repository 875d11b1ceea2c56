#pragma once
// A host to scan: a namespace of its own, reached from a scanner namespace over a veth pair, with
// listening TCP ports (which take and close every connection, as a service would, so that any
// number of scans find them open), ports whose SYNs nftables drops (they answer nothing, as
// behind a firewall) and every other port closed. By default six ports listen and five are dropped; the
// Port Scanner tests and its benchmark scan such hosts, and both ask nmap about the same host.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linkbench/tests/NetnsFixture.h"

namespace zwl::test {

class ScanTargetHost {
 public:
  static constexpr const char* kAddress = "203.0.113.2";
  static constexpr const char* kScannerAddress = "203.0.113.1";
  inline static const std::set<int> kOpen = {22, 80, 111, 443, 631, 993};
  inline static const std::set<int> kDropped = {25, 135, 139, 445, 514};

  // `tag` (a few letters) keeps the names of hosts that exist at the same time apart.
  explicit ScanTargetHost(std::set<int> open = kOpen, std::set<int> dropped = kDropped, const std::string& tag = "ps")
      : open_(std::move(open)), dropped_(std::move(dropped)), scanner_(tag + "s"), target_(tag + "t") {
    ok_ = scanner_.ok() && target_.ok() &&
          Link(scanner_, std::string(kScannerAddress) + "/24", target_, std::string(kAddress) + "/24", tag);
    if (ok_ && !dropped_.empty())
      ok_ = target_.Exec("nft add table inet zwscandrop") &&
            target_.Exec("nft add chain inet zwscandrop in '{ type filter hook input priority 0; }'") &&
            target_.Exec("nft add rule inet zwscandrop in tcp dport '{ " + List(dropped_) + " }' drop");
    if (!ok_) return;
    ok_ = target_.Run([this] {
      for (const int port : open_) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && listen(fd, 128) == 0)
          listeners_.push_back(fd);
        else if (fd >= 0)
          close(fd);
      }
    }) && listeners_.size() == open_.size() && pipe2(wake_, O_CLOEXEC) == 0;
    if (ok_) acceptor_ = std::thread([this] { Accept(); });
  }
  ~ScanTargetHost() {
    if (acceptor_.joinable()) {
      const char stop = 0;
      [[maybe_unused]] const ssize_t n = write(wake_[1], &stop, 1);
      acceptor_.join();
    }
    for (const int fd : wake_)
      if (fd >= 0) close(fd);
    for (const int fd : listeners_) close(fd);
  }
  ScanTargetHost(const ScanTargetHost&) = delete;
  ScanTargetHost& operator=(const ScanTargetHost&) = delete;

  // False when namespaces, the link, the firewall rule or a listener could not be made.
  bool ok() const { return ok_; }
  const std::set<int>& open() const { return open_; }
  const std::set<int>& dropped() const { return dropped_; }
  const Netns& scanner() const { return scanner_; }

  // nmap's connect scan of ports first..last from the scanner namespace, as grepable output; with
  // `descriptorLimit` under that "ulimit -n".
  std::string Nmap(int first, int last, const std::string& options = "-T4", int descriptorLimit = 0) const {
    const std::string nmap = "nmap -n -sT " + options + " -p" + std::to_string(first) + "-" + std::to_string(last) +
                             " -oG - " + kAddress;
    if (descriptorLimit <= 0) return scanner_.Output(nmap);
    return scanner_.Output("sh -c 'ulimit -n " + std::to_string(descriptorLimit) + " && " + nmap + "'");
  }
  // The ports that nmap's grepable output gives `state` (open, filtered, closed).
  static std::set<int> PortsIn(const std::string& grepable, const std::string& state) {
    std::set<int> ports;
    const std::string mark = "/" + state + "/tcp";
    for (std::size_t at = grepable.find(mark); at != std::string::npos; at = grepable.find(mark, at + 1)) {
      std::size_t begin = at;
      while (begin > 0 && grepable[begin - 1] >= '0' && grepable[begin - 1] <= '9') --begin;
      if (begin < at) ports.insert(std::stoi(grepable.substr(begin, at - begin)));
    }
    return ports;
  }

 private:
  static std::string List(const std::set<int>& ports) {
    std::string text;
    for (const int port : ports) text += (text.empty() ? "" : ", ") + std::to_string(port);
    return text;
  }

  // Takes the connections of every listener and closes them, until the wake pipe is written.
  void Accept() {
    std::vector<pollfd> watch;
    for (const int fd : listeners_) watch.push_back({fd, POLLIN, 0});
    watch.push_back({wake_[0], POLLIN, 0});
    for (;;) {
      if (poll(watch.data(), watch.size(), -1) < 0) continue;
      if (watch.back().revents != 0) return;
      for (std::size_t i = 0; i + 1 < watch.size(); ++i)
        if (watch[i].revents != 0) {
          const int connection = accept4(watch[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection >= 0) close(connection);
        }
    }
  }

  std::set<int> open_;
  std::set<int> dropped_;
  Netns scanner_;
  Netns target_;
  std::vector<int> listeners_;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  bool ok_ = false;
};

}  // namespace zwl::test
