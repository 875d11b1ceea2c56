#include "analyzer/decode/Decode.h"

#include <algorithm>

#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/ScriptCache.h"

namespace zx {

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsWithTableHeader(const std::string& text) {
  if (text.size() < 4) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(text[0]) == 'S' && up(text[1]) == 'T' && up(text[2]) == 'R' && text[3] == '#';
}

}  // namespace

Decode::Decode(std::string_view name) : name_(name) { Open(FindDecoder(name_)); }

Decode::Decode(std::string_view name, const dcFilePos* entry) : name_(name) { Open(entry); }

Decode::Decode(std::string_view name, std::string_view suffix) : name_(name) { Open(FindDecoder(name, suffix)); }

void Decode::Open(const dcFilePos* where) {
  if (where == nullptr) return;
  script_ = OpenScript(where->path, where->slot);
  if (!script_) {
    openFailed_ = true;
    fail_ = true;
    return;
  }
  start_ = std::min<std::uint32_t>(where->position, Size());
  Rewind();
}

int Decode::Get() {
  if (eof_ || fail_ || !script_ || pos_ >= script_->bytes.size()) {
    eof_ = true;
    return -1;
  }
  return static_cast<unsigned char>(script_->bytes[pos_++]);
}

int Decode::Peek() {
  if (eof_ || fail_ || !script_ || pos_ >= script_->bytes.size()) {
    eof_ = true;
    return -1;
  }
  return static_cast<unsigned char>(script_->bytes[pos_]);
}

void Decode::Seek(std::uint32_t pos) {
  eof_ = false;
  pos_ = std::min(pos, Size());
}

void Decode::Rewind() {
  ClearState();
  pos_ = start_;
}

void Decode::SkipToEnd() { pos_ = Size(); }

void Decode::SkipBlanks() {
  while (good() && IsBlank(Peek())) ++pos_;
}

void Decode::ReadUpTo(char stop, std::string& text) {
  text.clear();
  for (;;) {
    const int c = Get();
    if (c < 0 || c == static_cast<unsigned char>(stop)) return;
    text.push_back(static_cast<char>(c));
  }
}

void Decode::Ignore(std::uint32_t limit, char stop) {
  for (std::uint32_t i = 0; i < limit; ++i) {
    const int c = Get();
    if (c < 0 || c == static_cast<unsigned char>(stop)) return;
  }
}

StrInd::StrInd(std::string_view tableName) : Decode(tableName, "_STR") {}

std::string StrInd::GetEntry(int n) {
  std::string entry;
  GetEntry(n, entry);
  return entry;
}

bool StrInd::GetEntry(int n, std::string& entry) {
  entry.clear();
  if (n < 1) return false;
  Rewind();
  while (good()) {
    if (n < 1) return !entry.empty();
    SkipBlanks();
    ReadUpTo(';', entry);
    --n;
    if (StartsWithTableHeader(entry)) break;
  }
  entry.clear();
  return false;
}

std::string StrInd::NextEntry() {
  std::string entry;
  for (;;) {
    if (good()) SkipBlanks();
    ReadUpTo(';', entry);
    if (StartsWithTableHeader(entry)) {
      SkipToEnd();
      return {};
    }
    if (!good() || !entry.empty()) return entry;
  }
}

}  // namespace zx
