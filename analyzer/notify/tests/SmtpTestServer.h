#pragma once
// A local SMTP server for the e-mail tests: one of the Python servers in the data folder beside
// this file (for the window tests too), run by
// Debian's python3 on 127.0.0.1 with a port the system picks, stopped when the object goes.
// Its record of the conversation (events) and the mails it accepted are files in a folder.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TestFolder.h"

namespace zx::test {

class SmtpTestServer {
 public:
  // `script` is "smtp_sink.py" (aiosmtpd) or "smtp_scripted.py"; `args` follow the output folder.
  SmtpTestServer(const std::string& script, std::vector<std::string> args = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const std::filesystem::path scripts = std::filesystem::path(__FILE__).parent_path() / "data";
    std::vector<std::string> argv = {"/usr/bin/python3", (scripts / script).string(),
                                     folder_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[1], 1);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The first line of its output is the port it listens on, written once it listens (a busy
    // machine may take long to start Python: the wait is generous).
    std::string line;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 60000) == 1) {
      char c[64];
      const ssize_t got = ::read(pipeFds[0], c, sizeof c);
      if (got <= 0) break;
      line.append(c, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (!line.empty()) port_ = std::atoi(line.c_str());
  }
  ~SmtpTestServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int port() const { return port_; }
  bool running() const { return port_ > 0; }

  // The commands the server saw, one per line (waits a little for the last ones to be written).
  std::vector<std::string> Events(std::size_t atLeast = 0) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      lines.clear();
      std::ifstream in(folder_ / "events");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
  // Mail n (from 1): the envelope's recipients, a line feed, then the data as received.
  std::string Mail(int n) const { return zw::test::ReadFile(folder_ / ("mail-" + std::to_string(n))); }
  int MailCount() const {
    int n = 0;
    while (std::filesystem::exists(folder_ / ("mail-" + std::to_string(n + 1)))) ++n;
    return n;
  }

 private:
  zw::test::TestFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zx::test
