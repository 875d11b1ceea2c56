#include "analyzer/base/DOSFname.h"

#include <utility>

namespace zx {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void DOSFname::Assign(std::string_view text) {
  path_.assign(text);
  Split();
}

void DOSFname::SetDrive(std::string_view drive) {
  drive_.assign(drive);
  Rebuild();
}

void DOSFname::SetDir(std::string_view dir) {
  dir_.assign(dir);
  Rebuild();
}

void DOSFname::SetName(std::string_view name) {
  name_.assign(name);
  Rebuild();
}

void DOSFname::SetExt(std::string_view ext) {
  ext_.assign(ext);
  Rebuild();
}

void DOSFname::Split() {
  std::string_view rest = path_;
  const std::size_t first = rest.find_first_not_of('"');
  rest = first == std::string_view::npos ? std::string_view() : rest.substr(first, rest.find_last_not_of('"') - first + 1);

  std::string drive;
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    drive.assign(rest.substr(0, 2));
    rest.remove_prefix(2);
  }

  std::string dir;
  std::size_t lastSeparator = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (IsSeparator(rest[i])) lastSeparator = i;
  }
  if (lastSeparator != std::string_view::npos) {
    dir.assign(rest.substr(0, lastSeparator + 1));
    rest.remove_prefix(lastSeparator + 1);
  }

  // The dots that open a file name (".bashrc", "..") belong to the name.
  std::string ext;
  const std::size_t nameStart = rest.find_first_not_of('.');
  const std::size_t dot = rest.rfind('.');
  if (nameStart != std::string_view::npos && dot != std::string_view::npos && dot > nameStart) {
    ext.assign(rest.substr(dot));
    rest.remove_suffix(rest.size() - dot);
  }

  drive_ = std::move(drive);
  dir_ = std::move(dir);
  name_.assign(rest);
  ext_ = std::move(ext);
  Rebuild();
}

void DOSFname::Rebuild() { path_ = drive_ + dir_ + name_ + ext_; }

}  // namespace zx
