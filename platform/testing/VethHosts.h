#pragma once
// Two test hosts in network namespaces joined by a veth pair, for tests that capture and send
// on a live link: the namespaces are named with a tag and the process id (parallel runs never
// meet) and removed again in every case, which also removes the pair. Also a packet socket
// opened inside one of them, and a program run inside one (through "ip netns exec", which also
// shows the namespace's own /sys) and stopped with SIGTERM when the guard goes. Tests that use
// them skip when the namespaces cannot be made (not root, no netns support).

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zw::test {

// Runs a command quietly; its exit status.
inline int RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

class VethHosts {
 public:
  // `tag` (a few letters) keeps the names of different tests apart; interface names stay
  // within the 15 characters Linux allows.
  explicit VethHosts(const std::string& tag) {
    const std::string id = std::to_string(::getpid());
    capture = "zw" + tag + "cap" + id;
    peer = "zw" + tag + "peer" + id;
    captureIf = "z" + tag + "c" + id;
    peerIf = "z" + tag + "p" + id;
    if (RunQuietly("ip netns add " + capture) != 0) return;
    created_ = true;
    if (RunQuietly("ip netns add " + peer) != 0) return;
    ok_ = RunQuietly("ip link add " + captureIf + " netns " + capture + " type veth peer name " + peerIf +
                     " netns " + peer) == 0 &&
          RunQuietly("ip -n " + capture + " link set " + captureIf + " up") == 0 &&
          RunQuietly("ip -n " + peer + " link set " + peerIf + " up") == 0 &&
          RunQuietly("ip -n " + capture + " link set lo up") == 0;
  }
  ~VethHosts() {
    if (!created_) return;
    RunQuietly("ip netns del " + capture);  // takes the veth pair with it
    RunQuietly("ip netns del " + peer);
  }
  VethHosts(const VethHosts&) = delete;
  VethHosts& operator=(const VethHosts&) = delete;

  bool Ok() const { return ok_; }

  // Gives the capture side `captureAddress` and the peer `peerAddress` (IPv4, /24), with IPv6
  // switched off on both so that no IPv6 chatter joins the test's frames; false on failure.
  bool AddAddresses(const std::string& captureAddress, const std::string& peerAddress) const {
    return AddAddress(capture, captureIf, captureAddress) && AddAddress(peer, peerIf, peerAddress);
  }

  // A packet socket for `etherType` bound to `ifname` inside namespace `ns`; -1 on failure.
  static int PacketSocketIn(const std::string& ns, const std::string& ifname, std::uint16_t etherType) {
    int result = -1;
    std::thread t([&] {
      int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (nsfd < 0) return;
      const bool joined = ::setns(nsfd, CLONE_NEWNET) == 0;
      ::close(nsfd);
      if (!joined) return;
      int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(etherType));
      sockaddr_ll ll{};
      ll.sll_family = AF_PACKET;
      ll.sll_protocol = htons(etherType);
      ll.sll_ifindex = static_cast<int>(::if_nametoindex(ifname.c_str()));
      if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&ll), sizeof ll) == 0) result = s;
      else if (s >= 0) ::close(s);
    });
    t.join();
    return result;
  }

  std::string capture, peer, captureIf, peerIf;

 private:
  static bool AddAddress(const std::string& ns, const std::string& ifname, const std::string& address) {
    RunQuietly("ip netns exec " + ns + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1");
    return RunQuietly("ip -n " + ns + " addr add " + address + "/24 dev " + ifname) == 0;
  }

  bool created_ = false;
  bool ok_ = false;
};

// A program run inside namespace `ns`; stopped with SIGTERM in every case.
class ProgramInNamespace {
 public:
  ProgramInNamespace(const std::string& ns, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip", "netns", "exec", ns, program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execvp(cargv[0], cargv.data());
      ::_exit(127);
    }
  }
  ~ProgramInNamespace() { Stop(); }
  ProgramInNamespace(const ProgramInNamespace&) = delete;
  ProgramInNamespace& operator=(const ProgramInNamespace&) = delete;

  // The program's process (ip netns exec runs it in its own place); -1 once stopped.
  pid_t Pid() const { return pid_; }

  // Stops the program (once) and returns its wait status.
  int Stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = status;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// tcpdump inside namespace `ns`, writing every frame of `ifname` to `file` as it comes, whole or
// cut to `snapLength` bytes when that is not 0 (`filter`: a capture filter, or none). tcpdump writes the file's header only once the
// interface is open, so the capture is ready when the file exists: the constructor waits for it
// (up to 10 s, a loaded machine may take seconds) instead of guessing a start-up time.
class TcpdumpInNamespace {
 public:
  TcpdumpInNamespace(const std::string& ns, const std::string& ifname, const std::string& file,
                     const std::vector<std::string>& filter = {}, int snapLength = 0)
      : file_(file), program_(ns, "tcpdump", Arguments(ifname, file, filter, snapLength)) {
    for (int i = 0; i < 200 && !Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  bool Ready() const { return ::access(file_.c_str(), F_OK) == 0; }

  // Lets the last frames reach the file, then stops tcpdump; its wait status.
  int Stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return program_.Stop();
  }

 private:
  static std::vector<std::string> Arguments(const std::string& ifname, const std::string& file,
                                            const std::vector<std::string>& filter, int snapLength) {
    std::vector<std::string> args = {"-i", ifname, "--immediate-mode", "-U", "-s", std::to_string(snapLength),
                                     "-Z", "root", "-w", file};
    args.insert(args.end(), filter.begin(), filter.end());
    return args;
  }

  std::string file_;
  ProgramInNamespace program_;
};

}  // namespace zw::test
