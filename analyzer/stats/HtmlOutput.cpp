#include "analyzer/stats/HtmlOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>

#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/TextUtil.h"
#include "analyzer/stats/StatViews.h"
#include "analyzer/stats/SummaryStats.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopFiles.h"
#include "platform/Utf8.h"

namespace zx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHtmlSection = "HtmlOutput";
constexpr std::string_view kGroupNames[kHtmlGroups] = {"glob", "sstb", "dstb", "2stb", "pstb", "smtb"};
// Names written into a page are cut to this many characters (before escaping).
constexpr std::size_t kMaxNameChars = 255;

struct OutputState {
  HtmlOutputSettings settings;
  HtmlTagTables tags;
  bool running = false;
  int secondsLeft = 0;
  fs::path definitionsFile;  // empty: the program's
};

OutputState& State() {
  static OutputState state;
  return state;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::int32_t ClampHtmlInterval(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, kHtmlMinInterval, kHtmlMaxInterval));
}

HtmlOutputSettings ReadHtmlOutputSettings() {
  HtmlOutputSettings s;
  s.outputStats = GetPrefInt(kHtmlSection, "OutputStats", 0) != 0;
  s.logOutput = GetPrefInt(kHtmlSection, "LogOutput", 0) != 0;
  s.outputFreq = GetPrefInt(kHtmlSection, "OutputFreq", 60);
  s.templatePath = GetPrefString(kHtmlSection, "TemplatePath", "");
  s.outputPath = GetPrefString(kHtmlSection, "OutputPath", "");
  return s;
}

std::string_view HtmlGroupName(int group) {
  return group >= 0 && group < kHtmlGroups ? kGroupNames[group] : std::string_view();
}

// --- Definitions -------------------------------------------------------------------------------

HtmlTagTables ParseHtmlTagDefinitions(std::string_view raw) {
  // A text stream: CR LF reads as one line end.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  HtmlTagTables tables;
  std::size_t p = 0;
  auto skipSpace = [&] {
    while (p < text.size() && IsSpace(text[p])) ++p;
  };
  auto fixed = [&](std::string& out) {
    if (text.size() - p < 4) return false;
    out = text.substr(p, 4);
    p += 4;
    return true;
  };
  auto word = [&](std::string& out) {
    skipSpace();
    const std::size_t start = p;
    while (p < text.size() && !IsSpace(text[p])) ++p;
    out = text.substr(start, p - start);
    return !out.empty();
  };
  while (p < text.size()) {
    HtmlTokenSpec spec;
    std::string group;
    if (!fixed(spec.id)) break;
    skipSpace();
    if (!fixed(group)) break;
    skipSpace();
    if (!fixed(spec.kind)) break;
    bool complete = true;
    if (spec.kind == "plan" || spec.kind == "rang") {
      complete = word(spec.pattern) && (spec.kind == "plan" || word(spec.endPattern));
      if (p < text.size()) ++p;  // the line end
    }
    const auto* found = std::find(std::begin(kGroupNames), std::end(kGroupNames), group);
    if (found == std::end(kGroupNames)) {
      if (!complete) break;
      continue;
    }
    if (!complete) break;  // the file ended inside the record
    if (spec.pattern.size() > kHtmlMaxPattern || spec.endPattern.size() > kHtmlMaxPattern) continue;
    tables[std::size_t(found - std::begin(kGroupNames))].push_back(std::move(spec));
  }
  return tables;
}

std::optional<HtmlTagTables> ReadHtmlTagDefinitions(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ParseHtmlTagDefinitions(text.str());
}

fs::path HtmlTagDefinitionsFile() {
  if (!State().definitionsFile.empty()) return State().definitionsFile;
  return fs::path(ProgramDirectory()) / "CONFIG" / "Html.ini";
}

void SetHtmlTagDefinitionsFile(const fs::path& file) { State().definitionsFile = file; }

namespace {

// The span takes in the line end right after it, so a tag on a line of its own leaves no empty
// line behind.
std::size_t WithLineEnd(std::string_view text, std::size_t end) {
  if (end < text.size() && text[end] == '\n') return end + 1;
  if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') return end + 2;
  return end;
}

void Insert(std::vector<HtmlToken>& tokens, const HtmlToken& token) {
  auto at = std::upper_bound(tokens.begin(), tokens.end(), token.spanStart,
                             [](std::size_t start, const HtmlToken& t) { return start < t.spanStart; });
  tokens.insert(at, token);
}

}  // namespace

std::vector<HtmlToken> FindHtmlTokens(std::string_view text, const HtmlTagTable& table) {
  std::vector<HtmlToken> tokens;
  for (const HtmlTokenSpec& spec : table) {
    if (spec.pattern.empty()) continue;
    if (spec.kind == "plan") {
      for (std::size_t at = text.find(spec.pattern); at != std::string_view::npos;
           at = text.find(spec.pattern, at + spec.pattern.size())) {
        Insert(tokens, {&spec, at, WithLineEnd(text, at + spec.pattern.size()), 0, 0});
      }
    } else if (spec.kind == "rang" && !spec.endPattern.empty()) {
      for (std::size_t at = text.find(spec.pattern); at != std::string_view::npos;) {
        const std::size_t pieceStart = at + spec.pattern.size();
        const std::size_t end = text.find(spec.endPattern, pieceStart);
        if (end == std::string_view::npos) break;
        const std::size_t after = end + spec.endPattern.size();
        Insert(tokens, {&spec, at, WithLineEnd(text, after), pieceStart, end});
        at = text.find(spec.pattern, after);
      }
    }
  }
  return tokens;
}

std::string HtmlEscape(std::string_view text) { return zw::XmlEscaped(text); }

// --- Writers -----------------------------------------------------------------------------------

namespace {

std::string Hex6(const std::optional<ColorRef>& colour) {
  char text[8];
  const ColorRef c = colour.value_or(0);
  std::snprintf(text, sizeof text, "%02x%02x%02x", RedOf(c), GreenOf(c), BlueOf(c));
  return text;
}

std::string Percent(std::uint64_t count, std::uint64_t total) {
  if (total == 0) return {};
  return FormatNumberFloat(static_cast<float>(static_cast<double>(count) * 100.0 / static_cast<double>(total)), 3) + "%";
}

std::string Bar(std::uint64_t count, std::uint64_t total) {
  return std::to_string(total == 0 ? 0 : count * 200 / total);
}

std::string Name(std::string_view text) { return HtmlEscape(zw::Utf8Prefix(text, kMaxNameChars)); }

std::string TimeText(std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, "%m/%d/%y %I:%M:%S %p");
  return out.str();
}

std::string SummaryValue(const TSummarySnapshot* summary, std::string_view name) {
  if (summary == nullptr) return {};
  const TSummaryEntry* entry = summary->FindEntry(name);
  return entry != nullptr ? HtmlEscape(entry->Format(kShowPackets)) : std::string("-");
}

class PageWriter {
 public:
  PageWriter(const HtmlTagTables& tags, const HtmlStatSources& s) : tags_(tags), s_(s) {}

  // The text with the tokens replaced; `row` answers a row tag (null on a page).
  template <class RowFn>
  void Walk(std::string_view text, const std::vector<HtmlToken>& tokens, std::string& out, RowFn&& row) {
    std::size_t p = 0;
    for (const HtmlToken& token : tokens) {
      if (token.spanStart < p || token.spanStart == token.spanEnd) continue;  // inside an earlier span
      out.append(text.substr(p, token.spanStart - p));
      row(token, text, out);
      p = token.spanEnd;
    }
    out.append(text.substr(p));
  }

  void PageTag(const HtmlToken& token, std::string_view text, std::string& out) {
    const std::string& id = token.spec->id;
    const bool range = token.spec->kind == "rang";
    if (range) {
      const std::string_view piece = text.substr(token.pieceStart, token.pieceEnd - token.pieceStart);
      if (id == "ssTA") NodeTable(piece, s_.source, kHtmlSourceRows, out);
      else if (id == "dsTA") NodeTable(piece, s_.dest, kHtmlDestRows, out);
      else if (id == "2tTA") NodeTable(piece, s_.dual, kHtmlDualRows, out);
      else if (id == "psTA") ProtoTable(piece, out);
      else if (id == "smTA") SummaryTable(piece, out);
      return;
    }
    if (id == "time") out += TimeText(s_.now);
    else if (id == "updt") out += std::to_string(s_.outputFreq);
    else if (id == "ssTP" || id == "dsTP" || id == "2tTP") {
      if (s_.nodeDoc != nullptr) out += std::to_string(s_.nodeDoc->GetPacketCount());
    } else if (id == "ssNC") ItemCount(s_.source, out);
    else if (id == "dsNC") ItemCount(s_.dest, out);
    else if (id == "2tNC") ItemCount(s_.dual, out);
    else if (id == "psTP") {
      if (s_.protoDoc != nullptr) out += std::to_string(s_.protoDoc->GetPacketCount());
    } else if (id == "psPC") {
      if (s_.protoDoc != nullptr) out += std::to_string(s_.protoDoc->GetItemCount());
    } else if (id == "smSD") out += SummaryValue(s_.summary, "Start Date");
    else if (id == "smST") out += SummaryValue(s_.summary, "Start Time");
    else if (id == "smDR") out += SummaryValue(s_.summary, "Duration");
  }

 private:
  static void ItemCount(const TNodeStatsViewModel* view, std::string& out) {
    if (view != nullptr) out += std::to_string(view->ItemCount());
  }

  void NodeTable(std::string_view piece, const TNodeStatsViewModel* view, int group, std::string& out) {
    if (view == nullptr || s_.nodeDoc == nullptr) return;
    const auto tokens = FindHtmlTokens(piece, tags_[std::size_t(group)]);
    if (tokens.empty()) return;
    const std::uint64_t total = s_.nodeDoc->GetPacketCount();
    for (const TNodeStat* row : view->Rows()) {
      if (row == nullptr) continue;
      // Names always when the name table has one (the list's own setting decides only on screen).
      const RowLook look = NodeRowLook(row->Spec(), view->NodeFormat() | 2u);
      Walk(piece, tokens, out, [&](const HtmlToken& token, std::string_view, std::string& o) {
        const std::string& id = token.spec->id;
        if (id.size() != 4) return;
        const std::string_view prefix = std::string_view(id).substr(0, 3);
        const char what = id[3];
        std::uint64_t count = 0;
        if (prefix == "sst") count = row->sent;
        else if (prefix == "dst") count = row->received;
        else if (prefix == "2ts") count = row->sent;
        else if (prefix == "2td") count = row->received;
        else if (prefix != "2tt") return;
        const bool ownPrefix = (group == kHtmlSourceRows && prefix == "sst") ||
                               (group == kHtmlDestRows && prefix == "dst") ||
                               (group == kHtmlDualRows && prefix.substr(0, 2) == "2t");
        if (!ownPrefix) return;
        if (prefix == "2tt") {
          if (what == 'c') o += Hex6(look.colour);
          else if (what == 'n') o += Name(look.text);
          return;
        }
        switch (what) {
          case '%': o += Percent(count, total); break;
          case 'b': o += Bar(count, total); break;
          case 'p': o += std::to_string(count); break;
          case 'c': if (prefix != "2ts" && prefix != "2td") o += Hex6(look.colour); break;
          case 'n': if (prefix != "2ts" && prefix != "2td") o += Name(look.text); break;
          default: break;
        }
      });
    }
  }

  void ProtoTable(std::string_view piece, std::string& out) {
    if (s_.proto == nullptr || s_.protoDoc == nullptr) return;
    const auto tokens = FindHtmlTokens(piece, tags_[kHtmlProtoRows]);
    if (tokens.empty()) return;
    const std::uint64_t total = s_.protoDoc->GetPacketCount();
    const TTreeListModel& tree = s_.proto->Tree();
    for (int r = 0; r < tree.RowCount(); ++r) {
      const TTreeListItem* item = tree.GetItem(r);
      const TProtoStat* row = TProtoStatsViewModel::RowOf(item);
      if (row == nullptr) continue;
      const std::uint64_t count = s_.proto->CountOf(*item);
      const int level = std::clamp(item->level, 0, 64);
      const RowLook look = s_.proto->Look(*row);
      Walk(piece, tokens, out, [&](const HtmlToken& token, std::string_view, std::string& o) {
        const std::string& id = token.spec->id;
        if (id == "pst%") o += Percent(count, total);
        else if (id == "pstb") o += Bar(count, total);
        else if (id == "pstc") o += Hex6(look.colour);
        else if (id == "pstp") o += std::to_string(count);
        else if (id == "pstn") {
          for (int i = 0; i < level; ++i) o += "&nbsp;";
          o += Name(look.text);
        }
      });
    }
  }

  void SummaryTable(std::string_view piece, std::string& out) {
    if (s_.summary == nullptr) return;
    const auto tokens = FindHtmlTokens(piece, tags_[kHtmlSummaryRows]);
    if (tokens.empty()) return;
    const TSummarySnapshot& snap = *s_.summary;
    std::uint64_t divisors[kSummaryDisplayOptions];
    for (int option = 0; option < kSummaryDisplayOptions; ++option) divisors[option] = SummaryDivisor(snap, option);
    for (std::size_t i = 3; i < snap.EntryCount(); ++i) {
      const TSummaryEntry& entry = *snap.GetEntryAt(i);
      Walk(piece, tokens, out, [&](const HtmlToken& token, std::string_view, std::string& o) {
        static constexpr std::string_view kIds[kSummaryDisplayOptions] = {"smnp", "smnb", "smpt", "smbt", "smpp", "smpb"};
        const std::string& id = token.spec->id;
        if (id == "smsn") {
          o += Name(entry.Name());
          return;
        }
        for (int option = 0; option < kSummaryDisplayOptions; ++option) {
          if (id == kIds[option]) o += HtmlEscape(entry.Format(option, divisors[option]));
        }
      });
    }
  }

  const HtmlTagTables& tags_;
  const HtmlStatSources& s_;
};

}  // namespace

HtmlStatSources CurrentHtmlStatSources(std::int32_t outputFreq, std::time_t now) {
  HtmlStatSources s;
  s.outputFreq = outputFreq;
  s.now = now;
  s.summary = GetSummarySnapshot(0);
  for (const TStatViewModel* model : OpenStatViewModels()) {
    if (model->Kind() == kProtoView) {
      if (s.proto == nullptr) {
        s.proto = static_cast<const TProtoStatsViewModel*>(model);
        s.protoDoc = &model->Doc();
      }
      continue;
    }
    if (s.nodeDoc == nullptr) s.nodeDoc = &model->Doc();
    if (&model->Doc() != s.nodeDoc) continue;
    const auto* node = static_cast<const TNodeStatsViewModel*>(model);
    const TNodeStatsViewModel*& slot = model->Kind() == kSourceView ? s.source : model->Kind() == kDestView ? s.dest : s.dual;
    if (slot == nullptr) slot = node;
  }
  return s;
}

std::optional<std::string> RenderHtmlPage(std::string_view templateText, const HtmlTagTables& tags,
                                          const HtmlStatSources& sources) {
  const auto tokens = FindHtmlTokens(templateText, tags[kHtmlGlob]);
  if (tokens.empty()) return std::nullopt;
  std::string out;
  out.reserve(templateText.size() * 2);
  PageWriter writer(tags, sources);
  writer.Walk(templateText, tokens, out, [&writer](const HtmlToken& token, std::string_view text, std::string& o) {
    writer.PageTag(token, text, o);
  });
  return out;
}

namespace {

bool IsTemplateName(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".htm" || ext == ".html";
}

std::vector<fs::path> TemplatesIn(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (it->is_regular_file(kindError) && IsTemplateName(it->path()) &&
        !zw::IsTemporaryFileName(it->path().filename().string())) {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

HtmlPassResult WriteHtmlPages(const fs::path& templateFolder, const fs::path& outputFolder, const HtmlTagTables& tags,
                              const HtmlStatSources& sources) {
  HtmlPassResult result;
  std::error_code error;
  const std::vector<fs::path> templates = TemplatesIn(templateFolder, error);
  if (error) {
    result.errors.push_back("Cannot read the template folder \"" + templateFolder.string() + "\": " + error.message());
    return result;
  }
  for (const fs::path& file : templates) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      result.errors.push_back("Cannot read the template \"" + file.string() + "\"");
      continue;
    }
    const std::optional<std::string> page = RenderHtmlPage(text.str(), tags, sources);
    if (!page) {
      ++result.skipped;
      continue;
    }
    std::string why;
    if (zw::WriteFileAtomically(outputFolder / file.filename(), *page, {}, &why)) {
      ++result.written;
    } else {
      result.errors.push_back(why);
    }
  }
  return result;
}

// --- Folders -----------------------------------------------------------------------------------

std::optional<std::string> CheckHtmlFolders(const fs::path& templateFolder, const fs::path& outputFolder) {
  std::error_code e1, e2;
  const fs::path t = fs::weakly_canonical(fs::absolute(templateFolder, e1), e1);
  const fs::path o = fs::weakly_canonical(fs::absolute(outputFolder, e2), e2);
  if (templateFolder.empty() && outputFolder.empty()) return std::string(kHtmlSameFolders);
  if (!e1 && !e2 && !templateFolder.empty() && !outputFolder.empty()) {
    // The output folder may be neither the template folder nor inside it: pages written there
    // would replace the templates' tags by values for good.
    auto [tEnd, oEnd] = std::mismatch(t.begin(), t.end(), o.begin(), o.end());
    if (tEnd == t.end() || (std::next(tEnd) == t.end() && tEnd->empty())) return std::string(kHtmlSameFolders);
  }
  std::error_code dirError;
  if (templateFolder.empty() || !fs::is_directory(templateFolder, dirError) ||
      ::access(templateFolder.c_str(), R_OK | X_OK) != 0) {
    return std::string(kHtmlBadTemplateFolder);
  }
  std::error_code listError;
  if (TemplatesIn(templateFolder, listError).empty()) return std::string(kHtmlNoTemplates);
  if (outputFolder.empty() || !fs::is_directory(outputFolder, dirError) ||
      ::access(outputFolder.c_str(), W_OK | X_OK) != 0) {
    return std::string(kHtmlBadOutputFolder);
  }
  return std::nullopt;
}

// --- The options dialog's logic ---------------------------------------------------------------

HtmlOptionsInput LoadHtmlOptions() {
  const HtmlOutputSettings s = ReadHtmlOutputSettings();
  return {s.outputStats, std::to_string(s.outputFreq), s.templatePath, s.outputPath, s.logOutput};
}

std::optional<long long> ParseLeadingNumber(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && IsSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t digits = p;
  long long value = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    if (value > (std::numeric_limits<long long>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[p] - '0');
  }
  if (p == digits) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::string> ApplyHtmlOptions(const HtmlOptionsInput& input) {
  const std::optional<long long> interval = ParseLeadingNumber(input.interval);
  if (input.outputStats) {
    if (auto problem = CheckHtmlFolders(input.templatePath, input.outputPath)) return problem;
    if (!interval || *interval < kHtmlMinInterval || *interval > kHtmlMaxInterval) {
      return std::string(kHtmlBadInterval);
    }
  }
  PutPrefInt(kHtmlSection, "OutputStats", input.outputStats ? 1 : 0);
  PutPrefInt(kHtmlSection, "LogOutput", input.logOutput ? 1 : 0);
  PutPrefInt(kHtmlSection, "OutputFreq", ClampHtmlInterval(interval.value_or(60)));
  PutPrefString(kHtmlSection, "TemplatePath", input.templatePath);
  PutPrefString(kHtmlSection, "OutputPath", input.outputPath);
  StopHtmlOutput();
  StartHtmlOutput();
  return std::nullopt;
}

// --- The output --------------------------------------------------------------------------------

namespace {

void Log(std::string_view line) {
  if (const auto& log = CaptureNotify().writeLogStamped) log(line);
}

}  // namespace

void StartHtmlOutput() {
  OutputState& state = State();
  state.settings = ReadHtmlOutputSettings();
  state.running = false;
  if (!state.settings.outputStats) return;
  // The folders are checked again here: they may have been stored while output was off, or
  // changed on disk since.
  if (auto problem = CheckHtmlFolders(state.settings.templatePath, state.settings.outputPath)) {
    Log("HTML output not started: " + *problem);
    return;
  }
  auto tags = ReadHtmlTagDefinitions(HtmlTagDefinitionsFile());
  if (!tags) Log("HTML output: cannot read " + HtmlTagDefinitionsFile().string() + "; no page will be written.");
  state.tags = tags.value_or(HtmlTagTables{});
  state.running = true;
  state.secondsLeft = ClampHtmlInterval(state.settings.outputFreq);
}

void StopHtmlOutput() {
  State().running = false;
  State().tags = {};
}

bool HtmlOutputRunning() { return State().running; }

const HtmlOutputSettings& CurrentHtmlOutputSettings() { return State().settings; }

bool HtmlOutputTick() {
  OutputState& state = State();
  if (!state.running) return false;
  if (--state.secondsLeft > 0) return false;
  state.secondsLeft = ClampHtmlInterval(state.settings.outputFreq);
  WriteHtmlOutput();
  return true;
}

HtmlPassResult WriteHtmlOutput() {
  OutputState& state = State();
  if (!state.running) return {};
  const HtmlStatSources sources =
      CurrentHtmlStatSources(ClampHtmlInterval(state.settings.outputFreq), std::time(nullptr));
  HtmlPassResult result = WriteHtmlPages(state.settings.templatePath, state.settings.outputPath, state.tags, sources);
  if (state.settings.logOutput) {
    if (result.errors.empty() && result.written > 0) {
      Log("Statistics written to HTML file.");
    } else if (result.errors.empty()) {
      Log("HTML output: no template holds a tag; no page written.");
    } else {
      Log("HTML output: " + std::to_string(result.written) + " page(s) written; " + result.errors.front());
    }
  }
  return result;
}

}  // namespace zx
