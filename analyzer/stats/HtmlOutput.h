#pragma once
// HTML output: the statistics published as web pages. Every OutputFreq seconds each "*.htm" (or
// "*.html") template of the template folder is read, its tags are replaced by current numbers and
// tables, and the result is written under the same name into the output folder, through a
// temporary file and a rename so that a browser or web server never reads half a page.
//
// What text marks a tag is not built in: CONFIG/Html.ini beside the program defines, per tag id,
// the pattern that marks it (records "<id> <group> <kind> <pattern> [<end pattern>]", one per
// line; see ParseHtmlTagDefinitions). Page tags (group "glob") are searched in the whole
// template; a range tag of a table ("ssTA", "dsTA", "2tTA", "psTA", "smTA") marks a piece that is
// repeated once per row, with the row tags of its group replaced in each copy.
//
// The numbers come from the statistics windows open at that moment (OpenStatViewModels: their
// rows in the window's order and expansion) and from snapshot 0 of the summary statistics. A
// table whose window is closed is left empty. Every text from outside (node and protocol names,
// summary entry names) is escaped.
//
// The program's main drives the output: HtmlOutputTick once a second.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

class TStatDoc;
class TNodeStatsViewModel;
class TProtoStatsViewModel;
class TSummarySnapshot;

struct HtmlOutputSettings {
  bool outputStats = false;      // OutputStats: output on
  bool logOutput = false;        // LogOutput: a log line after each output
  std::int32_t outputFreq = 60;  // OutputFreq: seconds between outputs (used clamped)
  std::string templatePath;      // TemplatePath
  std::string outputPath;        // OutputPath
};

inline constexpr std::int32_t kHtmlMinInterval = 1;
inline constexpr std::int32_t kHtmlMaxInterval = 86400;
// An interval in seconds brought into 1-86400.
std::int32_t ClampHtmlInterval(std::int64_t seconds);

// Reads section "HtmlOutput" (defaults: off, no log, 60 s, empty folders).
HtmlOutputSettings ReadHtmlOutputSettings();

// --- Tag definitions ---------------------------------------------------------------------------

enum HtmlGroup : int { kHtmlGlob, kHtmlSourceRows, kHtmlDestRows, kHtmlDualRows, kHtmlProtoRows, kHtmlSummaryRows };
inline constexpr int kHtmlGroups = 6;
// "glob", "sstb", "dstb", "2stb", "pstb", "smtb".
std::string_view HtmlGroupName(int group);

inline constexpr std::size_t kHtmlMaxPattern = 63;

struct HtmlTokenSpec {
  std::string id;          // 4 characters
  std::string kind;        // "plan", "rang" (any other kind never matches)
  std::string pattern;     // 1-63 characters without white space
  std::string endPattern;  // ranges only
};
using HtmlTagTable = std::vector<HtmlTokenSpec>;
using HtmlTagTables = std::array<HtmlTagTable, kHtmlGroups>;

// Reads the records of a definitions file (CR LF reads as one line end). A record has no leading
// white space, its fields are separated by white space and the one character after its last
// pattern ends it; so a stray blank puts the following records out of step, as the file format
// always did. A record of an unknown group is skipped; one of an unknown kind joins its group but
// never matches and reads no pattern; a record whose pattern is empty or longer than 63
// characters is dropped.
HtmlTagTables ParseHtmlTagDefinitions(std::string_view text);
// The file read and parsed; none when it cannot be read.
std::optional<HtmlTagTables> ReadHtmlTagDefinitions(const std::filesystem::path& file);
// CONFIG/Html.ini in the program folder.
std::filesystem::path HtmlTagDefinitionsFile();

// One occurrence of a definition in a text. The replaced span runs from the (start) pattern's
// first character to the (end) pattern's last, plus the line end (LF or CR LF) right after it;
// the piece of a range lies between its two patterns.
struct HtmlToken {
  const HtmlTokenSpec* spec = nullptr;
  std::size_t spanStart = 0, spanEnd = 0;
  std::size_t pieceStart = 0, pieceEnd = 0;  // ranges only
};
// Every occurrence of the table's definitions, ordered by span start (equal starts keep the order
// they were found in: table order, then text order).
std::vector<HtmlToken> FindHtmlTokens(std::string_view text, const HtmlTagTable& table);

// `& < > " '` as entities.
std::string HtmlEscape(std::string_view text);

// --- Pages -------------------------------------------------------------------------------------

// What one output reads. Null members: that window or document is not open.
struct HtmlStatSources {
  const TStatDoc* nodeDoc = nullptr;
  const TNodeStatsViewModel* source = nullptr;
  const TNodeStatsViewModel* dest = nullptr;
  const TNodeStatsViewModel* dual = nullptr;
  const TStatDoc* protoDoc = nullptr;
  const TProtoStatsViewModel* proto = nullptr;
  const TSummarySnapshot* summary = nullptr;
  std::int32_t outputFreq = 60;
  std::time_t now = 0;
};
// The open statistics windows (the first unembedded node window's document and its source,
// destination and dual windows; the first protocol window) and snapshot 0.
HtmlStatSources CurrentHtmlStatSources(std::int32_t outputFreq, std::time_t now);

// The page a template gives; none when the template holds no page tag. Tokens inside the span of
// an earlier token are skipped.
std::optional<std::string> RenderHtmlPage(std::string_view templateText, const HtmlTagTables& tags,
                                          const HtmlStatSources& sources);

struct HtmlPassResult {
  int written = 0;                  // pages written
  int skipped = 0;                  // templates without a page tag
  std::vector<std::string> errors;  // one line per failure
};
// Every "*.htm"/"*.html" of `templateFolder` (file name order) rendered into `outputFolder`.
HtmlPassResult WriteHtmlPages(const std::filesystem::path& templateFolder, const std::filesystem::path& outputFolder,
                              const HtmlTagTables& tags, const HtmlStatSources& sources);

// --- Folders -----------------------------------------------------------------------------------

// The checks of the options dialog, in order, with the message of the first that fails:
// the output folder is the template folder or lies inside it (canonical paths); the template
// folder cannot be read; it holds no template; the output folder cannot be written to.
std::optional<std::string> CheckHtmlFolders(const std::filesystem::path& templateFolder,
                                            const std::filesystem::path& outputFolder);
inline constexpr std::string_view kHtmlSameFolders = "Template and output paths can't be the same!";
inline constexpr std::string_view kHtmlBadTemplateFolder = "You must choose a valid Template folder.";
inline constexpr std::string_view kHtmlNoTemplates = "Template path must contain HTML files.";
inline constexpr std::string_view kHtmlBadOutputFolder = "You must choose a valid Output folder.";

// --- The options dialog's logic ---------------------------------------------------------------

struct HtmlOptionsInput {
  bool outputStats = false;
  std::string interval;  // as typed
  std::string templatePath;
  std::string outputPath;
  bool logOutput = false;
};
// The stored settings as the dialog shows them.
HtmlOptionsInput LoadHtmlOptions();
// The leading decimal number of a text (leading blanks and a sign allowed): " 42abc" -> 42,
// "-5" -> -5; none when the text starts with no number (or the number does not fit).
std::optional<long long> ParseLeadingNumber(std::string_view text);
inline constexpr std::string_view kHtmlBadInterval = "The interval must be a number of seconds from 1 to 86400.";
// OK: with output on, the folder checks and then the interval (1-86400) must pass (the first
// failure's message is returned and nothing is stored); then the five settings are written
// (with output off the folders as typed and the interval brought into range) and the output
// restarted.
std::optional<std::string> ApplyHtmlOptions(const HtmlOptionsInput& input);

// --- The output --------------------------------------------------------------------------------

// Reads the settings; when OutputStats is on and the folders pass CheckHtmlFolders, reads the tag
// definitions and runs (the first output one interval later). A failed check is logged.
void StartHtmlOutput();
// The output stops (nothing when it does not run).
void StopHtmlOutput();
bool HtmlOutputRunning();
// The settings read by the last StartHtmlOutput.
const HtmlOutputSettings& CurrentHtmlOutputSettings();
// One second passed: writes the pages when the interval is over. True when it wrote.
bool HtmlOutputTick();
// One output now (nothing when not running); the log line tells what happened when LogOutput is on.
HtmlPassResult WriteHtmlOutput();
// The definitions file StartHtmlOutput reads (tests); empty restores the program's.
void SetHtmlTagDefinitionsFile(const std::filesystem::path& file);

}  // namespace zx
