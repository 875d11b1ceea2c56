#pragma once
// A decoder script opened at one decoder (Decode) or string table (StrInd). The script's bytes
// come from the script cache; positions are the file's byte positions.
//
// A Decode whose name the decoder index does not hold has no file: every read ends at once. A
// Decode whose script the index names but which cannot be read is in error (OpenFailed), and the
// decoder run writes a "no decode" line for it.
//
// The stream runs to the end of its file; a decoder ends at the next "DCod" line, which the
// operation-line reader turns into SkipToEnd.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/decode/ScriptCache.h"

namespace zx {

struct ScriptText;
struct dcData;

class Decode {
 public:
  // `name` is looked at, not copied: it must outlive the Decode.
  explicit Decode(std::string_view name);
  // The same with the decoder index's entry of `name` (FindDecoder(name)) at hand.
  Decode(std::string_view name, const struct dcFilePos* entry);
  virtual ~Decode() = default;
  Decode(const Decode&) = delete;
  Decode& operator=(const Decode&) = delete;

  std::string_view Name() const { return name_; }
  bool HasFile() const { return script_ != nullptr; }
  // The script the decoder lies in; null without a file.
  const ScriptText* Script() const { return script_; }
  bool OpenFailed() const { return openFailed_; }
  bool good() const { return !eof_ && !fail_; }
  bool eof() const { return eof_; }
  bool fail() const { return fail_; }
  void SetFail() { fail_ = true; }

  // The next byte, or -1 (end state set) at the end, in error, or without a file.
  int Get();
  // The next byte without taking it, or -1 (end state set).
  int Peek();
  std::uint32_t Tell() const { return pos_; }
  // Moves the read position (clears the end state; clamped to the file's size).
  void Seek(std::uint32_t pos);
  void ClearState() { eof_ = false; fail_ = false; }
  // Back to the decoder's first line, state cleared.
  void Rewind();
  // To the end of the file: the next read ends the decoder.
  void SkipToEnd();
  std::uint32_t Start() const { return start_; }
  std::uint32_t Size() const { return script_ ? static_cast<std::uint32_t>(script_->bytes.size()) : 0; }

  // Skips spaces, tabs, carriage returns and line feeds.
  void SkipBlanks();
  // Reads up to `stop` (consumed); sets the end state when the file ends first.
  void ReadUpTo(char stop, std::string& text);
  // Discards up to and including `stop`, at most `limit` bytes.
  void Ignore(std::uint32_t limit, char stop);
  // The line reader's guess of the next line's number in the script's kept lines.
  std::uint32_t& LineHint() { return lineHint_; }
  // The line the reader gave last (a kept line or the caller's), for what a later reading that
  // sets only the mnemonic leaves in the other fields.
  const dcData*& LastLine() { return lastLine_; }
  // Puts the stream where an earlier reading of the same bytes left it.
  void RestoreState(std::uint32_t pos, bool eof, bool fail) {
    pos_ = pos;
    eof_ = eof;
    fail_ = fail;
  }

 protected:
  // Opens the decoder or table indexed as `name` followed by `suffix`.
  Decode(std::string_view name, std::string_view suffix);

 private:
  void Open(const struct dcFilePos* where);

  std::string_view name_;
  ScriptUse use_;  // keeps script_ valid while this decoder is open
  const ScriptText* script_ = nullptr;
  std::uint32_t start_ = 0;
  std::uint32_t pos_ = 0;
  std::uint32_t lineHint_ = 0;
  const dcData* lastLine_ = nullptr;
  bool eof_ = false;
  bool fail_ = false;
  bool openFailed_ = false;
};

// A string table: entries separated by ";", numbered from 1, up to the next "STR#" header.
class StrInd : public Decode {
 public:
  // Opens the table `tableName` (indexed as tableName + "_STR"); the name must outlive it.
  explicit StrInd(std::string_view tableName);
  // Entry n (from 1); empty below 1, beyond the table, or when the table is missing.
  std::string GetEntry(int n);
  // The same into `entry` (its storage reused); false when it is empty.
  bool GetEntry(int n, std::string& entry);
  // The next non-empty entry; empty at the end of the table (and on every later call).
  std::string NextEntry();
};

}  // namespace zx
