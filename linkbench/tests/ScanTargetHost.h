#pragma once
// A host to scan: a namespace of its own, reached from a scanner namespace over a veth pair, with
// six listening TCP ports, five ports whose SYNs nftables drops (they answer nothing, as behind a
// firewall) and every other port closed. The Port Scanner test and its benchmark both scan it,
// and both ask nmap about the same host.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "linkbench/tests/NetnsFixture.h"

namespace zwl::test {

class ScanTargetHost {
 public:
  static constexpr const char* kAddress = "203.0.113.2";
  static constexpr const char* kScannerAddress = "203.0.113.1";
  inline static const std::set<int> kOpen = {22, 80, 111, 443, 631, 993};
  inline static const std::set<int> kDropped = {25, 135, 139, 445, 514};

  ScanTargetHost() : scanner_("pss"), target_("pst") {
    ok_ = scanner_.ok() && target_.ok() &&
          Link(scanner_, std::string(kScannerAddress) + "/24", target_, std::string(kAddress) + "/24", "ps") &&
          target_.Exec("nft add table inet zwscandrop") &&
          target_.Exec("nft add chain inet zwscandrop in '{ type filter hook input priority 0; }'") &&
          target_.Exec("nft add rule inet zwscandrop in tcp dport '{ " + List(kDropped) + " }' drop");
    if (!ok_) return;
    ok_ = target_.Run([this] {
      for (const int port : kOpen) {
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
    }) && listeners_.size() == kOpen.size();
  }
  ~ScanTargetHost() {
    for (const int fd : listeners_) close(fd);
  }
  ScanTargetHost(const ScanTargetHost&) = delete;
  ScanTargetHost& operator=(const ScanTargetHost&) = delete;

  // False when namespaces, the link, the firewall rule or a listener could not be made.
  bool ok() const { return ok_; }
  const Netns& scanner() const { return scanner_; }

  // nmap's connect scan of ports first..last from the scanner namespace, as grepable output.
  std::string Nmap(int first, int last, const std::string& options = "-T4") const {
    return scanner_.Output("nmap -n -sT " + options + " -p" + std::to_string(first) + "-" + std::to_string(last) +
                           " -oG - " + kAddress);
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

  Netns scanner_;
  Netns target_;
  std::vector<int> listeners_;
  bool ok_ = false;
};

}  // namespace zwl::test
