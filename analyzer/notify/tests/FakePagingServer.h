#pragma once
// An in-process paging server for the paging tests: it can be up or down, counts connection
// attempts, keeps every command and answers the name lists from its own fields.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/notify/Paging.h"

namespace zx::test {

// `onExecute` runs while a command is being handed over.
class FakePagingServer : public PagingConversation {
 public:
  bool Connect() override {
    ++connectAttempts;
    connected = running;
    return connected;
  }
  bool IsConnected() const override { return connected; }
  bool Execute(std::string_view command, std::chrono::milliseconds timeout) override {
    commands.emplace_back(command);
    executeTimeouts.push_back(timeout);
    if (onExecute) onExecute();
    return acceptCommands;
  }
  bool Request(std::string_view item, std::string& answer, std::chrono::milliseconds timeout) override {
    requests.emplace_back(item);
    requestTimeouts.push_back(timeout);
    if (!answerRequests) return false;
    const std::string& last = commands.empty() ? std::string() : commands.back();
    answer += last == "[subscriber names]" ? subscribers : last == "[group names]" ? groups : "OK";
    return true;
  }

  // The server ends the conversation, as the real one does when it quits.
  void Quit() {
    connected = false;
    running = false;
    PagingServerDisconnected();
  }

  bool running = true;
  bool connected = false;
  std::string subscribers = "\"Network Administrator\",\"Ops, night\",Bob";
  std::string groups = "\"Everyone\"";
  bool acceptCommands = true;
  bool answerRequests = true;
  int connectAttempts = 0;
  std::vector<std::string> commands;
  std::vector<std::string> requests;
  std::vector<std::chrono::milliseconds> executeTimeouts;
  std::vector<std::chrono::milliseconds> requestTimeouts;
  std::function<void()> onExecute;
};

}  // namespace zx::test
