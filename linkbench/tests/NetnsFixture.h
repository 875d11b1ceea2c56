#pragma once
// Test hosts in network namespaces that a test makes and always removes: a guard per namespace,
// commands run inside one (ip netns exec), code run on a thread that has joined one (its sockets
// then live there), and a dnsmasq name server inside one. Namespaces are named with the process id
// so that parallel test runs never meet. Every test that uses them skips when they cannot be made.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zwl::test {

// Runs a shell command quietly; true when it exited with 0.
inline bool Shell(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  return std::system(quiet.c_str()) == 0;
}

// Output of a shell command.
inline std::string ShellOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

class Netns {
 public:
  // `tag` keeps names apart within one test; the process id keeps test runs apart.
  explicit Netns(const std::string& tag) : name_("zwl" + tag + std::to_string(getpid())) {
    ok_ = geteuid() == 0 && Shell("ip netns add " + name_);
    if (ok_) ok_ = Exec("ip link set lo up");
  }
  ~Netns() {
    if (!name_.empty()) {
      Shell("ip netns pids " + name_ + " | xargs -r kill -9");
      Shell("ip netns del " + name_);
      std::error_code ec;
      std::filesystem::remove_all("/etc/netns/" + name_, ec);
    }
  }
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  bool Exec(const std::string& command) const { return Shell("ip netns exec " + name_ + " " + command); }
  std::string Output(const std::string& command) const { return ShellOutput("ip netns exec " + name_ + " " + command); }

  // Runs `work` on a thread that has joined this namespace; false when joining failed.
  bool Run(const std::function<void()>& work) const {
    bool joined = false;
    std::thread thread([&] {
      const int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      joined = setns(fd, CLONE_NEWNET) == 0;
      close(fd);
      if (joined) work();
    });
    thread.join();
    return joined;
  }

  // The files that "ip netns exec" shows as /etc/resolv.conf and /etc/hosts inside.
  void WriteEtc(const std::string& file, const std::string& contents) const {
    std::filesystem::create_directories("/etc/netns/" + name_);
    std::ofstream("/etc/netns/" + name_ + "/" + file) << contents;
  }

 private:
  std::string name_;
  bool ok_ = false;
};

// The names of the two ends of the veth pair made by Link with `tag`.
inline std::string VethA(const std::string& tag) { return "va" + tag + std::to_string(getpid() % 100000); }
inline std::string VethB(const std::string& tag) { return "vb" + tag + std::to_string(getpid() % 100000); }

// A veth pair between two namespaces, with an address on each end.
inline bool Link(const Netns& a, const std::string& aAddress, const Netns& b, const std::string& bAddress,
                 const std::string& tag) {
  const std::string ea = VethA(tag);
  const std::string eb = VethB(tag);
  return Shell("ip link add " + ea + " netns " + a.name() + " type veth peer name " + eb + " netns " + b.name()) &&
         a.Exec("ip addr add " + aAddress + " dev " + ea) && b.Exec("ip addr add " + bAddress + " dev " + eb) &&
         a.Exec("ip link set " + ea + " up") && b.Exec("ip link set " + eb + " up");
}

// Makes `subnet` (a /24 of the documentation ranges) silent from `ns`: it is routed out of the
// veth end `device`, to a hardware address that nobody has, so whatever is sent there vanishes
// without an answer. `host` gets the fixed neighbour entry.
inline bool SilentNeighbour(const Netns& ns, const std::string& device, const std::string& host) {
  return ns.Exec("ip neigh replace " + host + " lladdr 02:00:5e:00:53:99 dev " + device + " nud permanent");
}
inline bool SilentHost(const Netns& ns, const std::string& device, const std::string& subnet, const std::string& host) {
  return ns.Exec("ip route add " + subnet + " dev " + device) && SilentNeighbour(ns, device, host);
}

// Hosts that take everything sent to them and never answer, as seen from `client`: `subnet` goes
// out of a veth into a namespace of its own, and each of `hosts` has the fixed neighbour entry.
struct SilentHosts {
  Netns client;
  Netns sink;
  bool ok = false;
  SilentHosts(const std::string& tag, const std::string& subnet, const std::vector<std::string>& hosts)
      : client(tag + "c"), sink(tag + "s") {
    if (!client.ok() || !sink.ok() || hosts.empty()) return;
    ok = Link(client, "192.0.2.1/30", sink, "192.0.2.2/30", tag) && SilentHost(client, VethA(tag), subnet, hosts[0]);
    for (std::size_t i = 1; ok && i < hosts.size(); ++i) ok = SilentNeighbour(client, VethA(tag), hosts[i]);
  }
};

// A client behind one router: client 192.0.2.1/30 - 192.0.2.2/30 router 198.51.100.1/24 - host
// 198.51.100.10/24. The router answers for 203.0.113.0/24 with "host unreachable" (an
// unreachable route), and the host drops echo requests when `hostDropsEchoes` (a host that is
// down as far as ping can tell). ICMP rate limits are off, so every try gets its answer.
struct RouterTopology {
  Netns client;
  Netns router;
  Netns host;
  bool ok = false;
  RouterTopology(const std::string& tag, bool hostDropsEchoes)
      : client(tag + "c"), router(tag + "r"), host(tag + "h") {
    if (!client.ok() || !router.ok() || !host.ok()) return;
    ok = Link(client, "192.0.2.1/30", router, "192.0.2.2/30", tag + "a") &&
         Link(router, "198.51.100.1/24", host, "198.51.100.10/24", tag + "b") &&
         client.Exec("ip route add default via 192.0.2.2") && host.Exec("ip route add default via 198.51.100.1") &&
         router.Exec("ip route add unreachable 203.0.113.0/24") &&
         router.Exec("sysctl -qw net.ipv4.ip_forward=1") && router.Exec("sysctl -qw net.ipv4.icmp_ratelimit=0") &&
         host.Exec("sysctl -qw net.ipv4.icmp_ratelimit=0");
    if (ok && hostDropsEchoes)
      ok = host.Exec("nft add table inet zwl") &&
           host.Exec("nft 'add chain inet zwl in { type filter hook input priority 0; }'") &&
           host.Exec("nft add rule inet zwl in icmp type echo-request drop");
  }
};

// A dnsmasq name server inside a namespace, answering from a hosts file only (A and PTR). It runs
// in the foreground as a child of the test and is stopped and reaped with the guard.
class DnsServer {
 public:
  DnsServer(const Netns& ns, const std::string& listen, const std::string& options) {
    const std::string command = "exec ip netns exec " + ns.name() +
                                " dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll --bind-interfaces"
                                " --listen-address=" + listen + " --user=root --group=root --addn-hosts=" + options;
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) return;
    // Ready once it listens on port 53.
    for (int i = 0; i < 100 && !ok_; ++i) {
      if (ns.Output("ss -lnu").find(listen + ":53 ") != std::string::npos) ok_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~DnsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;
  bool ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Points the system resolver of programs run in `ns` (ip netns exec) at one name server on
// 127.0.0.1, asked once with a time-out of `timeoutSeconds`; the hosts file knows only localhost,
// so every other name and address is asked there. A test that binds UDP port 53 of 127.0.0.1 and
// never reads it makes that a name server that never answers.
inline void UseLoopbackNameServer(const Netns& ns, int timeoutSeconds) {
  ns.WriteEtc("resolv.conf",
              "nameserver 127.0.0.1\noptions timeout:" + std::to_string(timeoutSeconds) + " attempts:1\n");
  ns.WriteEtc("hosts", "127.0.0.1 localhost\n");
}

// The test binary, run again inside a namespace with one test selected and an environment
// variable that lets that test know where it runs. Returns the exit status (0 = passed).
inline int RunSelfInNetns(const Netns& ns, const std::string& filter, const std::string& env) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  const std::string command = "ip netns exec " + ns.name() + " env " + env + " " + std::string(self, static_cast<std::size_t>(n)) +
                              " --gtest_filter='" + filter + "' >/tmp/zwl-inner-" + ns.name() + ".log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zwl::test
