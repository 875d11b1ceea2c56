#pragma once
// A local SMTP server for the e-mail tests: one of the Python servers in the data folder beside
// this file (for the window tests too), run by
// Debian's python3 on 127.0.0.1 with a port the system picks, stopped when the object goes.
// Its record of the conversation (events) and the mails it accepted are files in a folder.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ReadyChild.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {

class SmtpTestServer {
 public:
  // `script` is "smtp_sink.py" (aiosmtpd) or "smtp_scripted.py"; `args` follow the output folder.
  SmtpTestServer(const std::string& script, std::vector<std::string> args = {}) {
    // The scripts are in the data folder beside this header, whichever test program includes it
    // (named by the build: a compiler cache may make __FILE__ relative to the build folder).
    const std::filesystem::path scripts = ZW_SMTP_TEST_SCRIPTS;
    std::vector<std::string> argv = {"/usr/bin/python3", (scripts / script).string(), folder_.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The first line of its output is the port it listens on.
    server_ = std::make_unique<zw::test::ReadyChild>(std::move(argv), SIGKILL);
    if (!server_->FirstLine().empty()) port_ = std::atoi(server_->FirstLine().c_str());
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int port() const { return port_; }
  bool running() const { return port_ > 0; }

  // The commands the server saw, one per line (waits up to 30 s for `atLeast` of them: the last
  // ones may still be on their way on a busy machine).
  std::vector<std::string> Events(std::size_t atLeast = 0) const {
    return EventsUntil([atLeast](const std::vector<std::string>& lines) { return lines.size() >= atLeast; });
  }
  // As Events, waiting (up to 30 s) for a line that starts with `prefix`: a line the server writes
  // on its own while the client may already have given up.
  std::vector<std::string> EventsWith(const std::string& prefix) const {
    return EventsUntil([&prefix](const std::vector<std::string>& lines) {
      for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }
  // Mail n (from 1): the envelope's recipients, a line feed, then the data as received.
  std::string Mail(int n) const { return zw::test::ReadFile(folder_ / ("mail-" + std::to_string(n))); }
  // Mail n as Python's e-mail parser read it: the decoded subject, a line feed, the body's
  // content type, charset and transfer encoding, a line feed, then the decoded body.
  std::string ParsedMail(int n) const {
    return zw::test::ReadFile(folder_ / ("mail-" + std::to_string(n) + ".parsed"));
  }
  // The mails accepted so far (the server puts each one in place whole).
  int MailCount() const {
    int n = 0;
    while (std::filesystem::exists(folder_ / ("mail-" + std::to_string(n + 1)))) ++n;
    return n;
  }

 private:
  template <typename Done>
  std::vector<std::string> EventsUntil(Done done) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      lines.clear();
      std::ifstream in(folder_ / "events");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (done(lines)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  zw::test::TestFolder folder_;
  std::unique_ptr<zw::test::ReadyChild> server_;
  int port_ = 0;
};

}  // namespace zx::test
