#include "platform/DesktopFiles.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/AtomicFile.h"

namespace zw {

namespace {
std::optional<std::string> ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

bool WriteFileIfDifferent(const std::filesystem::path& file, const std::string& text) {
  if (ReadText(file) == text) return false;
  AtomicWriteOptions options;
  options.mode = 0644;
  options.createFolders = true;
  return WriteFileAtomically(file, text, options);
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopExecArgument(std::string_view argument) {
  bool quote = argument.empty();
  for (char c : argument) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`=").find(c) != std::string_view::npos) quote = true;
  }
  // Exec rules: inside quotes, '"', '`', '$' and '\' take a backslash; '%' is always doubled.
  std::string exec;
  for (char c : argument) {
    if (c == '%') {
      exec += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec = '"' + exec + '"';
  // String rules of the file itself: a backslash is written twice, control characters escaped.
  std::string out;
  for (char c : exec) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace zw
