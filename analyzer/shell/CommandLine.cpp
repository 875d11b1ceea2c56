#include "analyzer/shell/CommandLine.h"

#include <cctype>
#include <string_view>

namespace zx {
namespace {

bool IsUnregisterOption(std::string_view option) {
  constexpr std::string_view kWord = "unregister";
  if (option.empty() || option.size() > kWord.size()) return false;
  for (std::size_t i = 0; i < option.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(option[i])) != kWord[i]) return false;
  }
  return true;
}

}  // namespace

CommandLineAction ParseCommandLine(std::span<const std::string> args) {
  CommandLineAction action;
  for (const std::string& token : args) {
    if (token.size() >= 2 && token[0] == '-') {
      if (IsUnregisterOption(std::string_view(token).substr(1))) {
        action.unregister = true;
        break;
      }
      continue;
    }
    if (token.size() > 3) action.files.push_back(token);
  }
  return action;
}

}  // namespace zx
