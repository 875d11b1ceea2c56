#include "analyzer/stats/StatsText.h"

#include "analyzer/base/Edition.h"
#include "platform/AtomicFile.h"

namespace zx {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void TwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

StatsSeparator SeparatorOfKind(int kind) { return kind == 2 ? StatsSeparator::Comma : StatsSeparator::Tab; }

char SeparatorChar(StatsSeparator separator) { return separator == StatsSeparator::Comma ? ',' : '\t'; }

std::string StatsDateText(const std::tm& t) {
  std::string out;
  out += kDays[(t.tm_wday % 7 + 7) % 7];
  out += ' ';
  out += kMonths[(t.tm_mon % 12 + 12) % 12];
  out += ' ';
  TwoDigits(out, t.tm_mday);
  out += ' ';
  TwoDigits(out, t.tm_hour);
  out += ':';
  TwoDigits(out, t.tm_min);
  out += ':';
  TwoDigits(out, t.tm_sec);
  out += ' ';
  out += std::to_string(t.tm_year + 1900);
  return out;
}

StatsTextWriter::StatsTextWriter(const Edition& edition, StatsSeparator separator, const std::tm& now,
                                 std::string_view columns)
    : sep_(SeparatorChar(separator)) {
  text_ += edition.statsFileTitle;
  EndLine();
  text_ += "# " + StatsDateText(now);
  EndLine();
  text_ += "# The format of this file is:";
  EndLine();
  text_ += columns;
  EndLine();
}

void StatsTextWriter::Quoted(std::string_view text) {
  text_ += '"';
  for (char c : text) {
    if (c == '"') text_ += '"';
    text_ += c;
  }
  text_ += '"';
}

bool SaveStatsFile(const std::filesystem::path& path, std::string_view contents, std::string* error) {
  return zw::WriteFileAtomically(path, contents, {}, error);
}

}  // namespace zx
