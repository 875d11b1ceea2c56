#pragma once
// The statistics text files: TAB-separated ("Text") or comma-separated ("CSV") text for
// spreadsheets and scripts. Every file starts with four comment lines (a title, the time of
// writing, a format line and the column titles) and every line ends CR LF.
//
// Text fields stand in double quotes; a quote inside a field is doubled (RFC 4180), so a name
// holding a quote, a comma, a TAB or a line break stays one field for a CSV reader.
//
// The files are written through a temporary file renamed over the chosen one: a failed save
// leaves whatever file was there before.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

struct Edition;

enum class StatsSeparator { Tab = 1, Comma = 2 };

// Kind 2 is the comma; any other kind the TAB.
StatsSeparator SeparatorOfKind(int kind);
char SeparatorChar(StatsSeparator separator);

// Column titles (line 4) of each file kind.
inline constexpr std::string_view kNodeColumns = "# Address Name Packets(Sent) Packets(Rcvd)";
inline constexpr std::string_view kProtocolColumns = "# Indent    Protocol    Packets";

// The save dialog's file types and their message.
inline constexpr std::string_view kStatsSaveFilter = "Text (Tab delimited) (*.txt)|*.txt|CSV (Comma delimited) (*.csv)|*.csv|";
inline constexpr std::string_view kStatsSaveError = "Error saving file %s.";
inline constexpr std::string_view kSavingStatistics = "Saving statistics...";

// "Sun Dec 03 06:44:50 2026": English names, day of month with a leading zero, 24-hour clock.
std::string StatsDateText(const std::tm& local);

// The builder of one file: header first, then the rows.
class StatsTextWriter {
 public:
  StatsTextWriter(const Edition& edition, StatsSeparator separator, const std::tm& now, std::string_view columns);

  // Appends `text` in double quotes, inner quotes doubled.
  void Quoted(std::string_view text);
  void Separator() { text_ += sep_; }
  void Number(std::uint64_t value) { text_ += std::to_string(value); }
  void Signed(std::int64_t value) { text_ += std::to_string(value); }
  void Raw(std::string_view text) { text_ += text; }
  void EndLine() { text_ += "\r\n"; }

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  char sep_;
};

// Writes `contents` to `path` through a temporary file; false (with `error` filled) on failure.
bool SaveStatsFile(const std::filesystem::path& path, std::string_view contents, std::string* error = nullptr);

}  // namespace zx
