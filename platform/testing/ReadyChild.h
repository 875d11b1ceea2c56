#pragma once
// A helper program a test starts (no shell) and that tells on its first line of output that it
// is ready: a server naming its port, a bus naming its address. The line is read with a generous
// deadline (starting Python on a busy machine takes a while); the program is stopped when the
// object goes, or earlier with Stop.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zw::test {

class ReadyChild {
 public:
  explicit ReadyChild(std::vector<std::string> argv, int stopSignal = SIGTERM) : stopSignal_(stopSignal) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd p{out[0], POLLIN, 0};
    while (line_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 1000) < 0) break;
      if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char c[256];
      const ssize_t got = ::read(out[0], c, sizeof c);
      if (got <= 0) break;
      line_.append(c, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    if (const auto end = line_.find('\n'); end != std::string::npos) line_.resize(end);
  }
  ~ReadyChild() { Stop(); }
  ReadyChild(const ReadyChild&) = delete;
  ReadyChild& operator=(const ReadyChild&) = delete;

  // The first line the program wrote (without its line end); empty when it wrote none in time.
  const std::string& FirstLine() const { return line_; }

  // Sends the stop signal and waits for the program to end.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, stopSignal_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int stopSignal_;
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace zw::test
