#include "analyzer/base/FileDialogSpec.h"

#include <cctype>

#include "analyzer/base/Edition.h"

namespace zx {

namespace {

// The edition's packet-file and Sniffer-trace extensions.
struct EditionExtensions {
  std::string_view packet;
  std::string_view sniffer;
};

EditionExtensions ExtensionsOf(const Edition& edition) {
  if (edition.medium == Medium::TokenRing) return {"zqc", "trc"};
  return {"pkt", "enc"};
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Shell-style match of `name` against `pattern` ("*" any run, "?" one character).
bool Wildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

FileDialogSpec GetFileDialogSpec(FileChoice choice, const Edition& edition) {
  const std::string product(edition.productTitle);
  const EditionExtensions ext = ExtensionsOf(edition);
  const std::string pkt(ext.packet);
  const std::string snf(ext.sniffer);
  FileDialogSpec spec;
  FileDialogData& d = spec.data;
  switch (choice) {
    case FileChoice::OpenPacketOrTrace:
      d.flags = kOpenFlags;
      d.filter = "All readable files (*." + pkt + ";*." + snf + ";*.tr1)|*." + pkt + ";*." + snf + ";*.tr1|" +
                 product + " Packet File (*." + pkt + ")|*." + pkt + "|Sniffer Trace (*." + snf + ")|*." + snf +
                 "|LANalyzer Trace (*.tr1)|*.tr1|";
      break;
    case FileChoice::SaveCapturedPackets:
    case FileChoice::SavePacketsOrTrace:
      // A save dialog: its button reads "Save", and a name typed without extension gets the
      // extension of the type chosen (the packet file's at first).
      spec.save = true;
      spec.title = "Save Captured Packets";
      d.flags = kOfnExplorer | kOfnHideReadOnly | kOfnNoChangeDir | kOfnOverwritePrompt;
      d.filter = product + " Packet File (*." + pkt + ")|*." + pkt + "|";
      // The document is also written as a Sniffer trace.
      if (choice == FileChoice::SavePacketsOrTrace) d.filter += "Sniffer Trace (*." + snf + ")|*." + snf + "|";
      d.defExt = pkt;
      break;
    case FileChoice::LoadFilters:
    case FileChoice::SaveFilters:
      d.filter = product + " Filters (*.flt)|*.flt|";
      break;
    case FileChoice::OpenNames:
    case FileChoice::SaveNames:
      d.filter = product + " Names (*.nam)|*.nam|";
      break;
    case FileChoice::ExportStats:
      spec.save = true;
      d.flags = kSaveFlags;
      d.filter = "Text (Tab delimited) (*.txt)|*.txt|CSV (Comma delimited) (*.csv)|*.csv|";
      d.defExt = "txt";
      break;
    case FileChoice::ChooseProgram:
      d.flags = kOpenFlags;
      // Programs are the files the user may run (a name pattern cannot tell them here).
      d.filter = "Executable|*|All Files (*.*)|*.*|";
      d.executablesFilter = 1;
      break;
  }
  switch (choice) {
    case FileChoice::LoadFilters:
    case FileChoice::OpenNames: d.flags = kOpenFlags; break;
    case FileChoice::SaveFilters:
      spec.save = true;
      d.flags = kSaveFlags;
      d.defExt = "flt";
      break;
    case FileChoice::SaveNames:
      spec.save = true;
      d.flags = kSaveFlags;
      d.defExt = "nam";
      break;
    default: break;
  }
  return spec;
}

FileDialogData MakeFileDialogData(FileChoice choice, const Edition& edition) {
  return GetFileDialogSpec(choice, edition).data;
}

std::string NameFilter::ToolkitText() const {
  std::string out = description + " (";
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i != 0) out += ' ';
    out += patterns[i];
  }
  return out + ")";
}

std::vector<NameFilter> ParseNameFilters(std::string_view pipeFilter) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < pipeFilter.size()) {
    const std::size_t bar = pipeFilter.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? pipeFilter.size() : bar;
    parts.push_back(pipeFilter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<NameFilter> filters;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    NameFilter f;
    f.description = std::string(parts[i]);
    std::string_view pats = parts[i + 1];
    std::vector<std::string> upper;
    std::size_t s = 0;
    while (s <= pats.size()) {
      const std::size_t semi = pats.find(';', s);
      const std::size_t e = semi == std::string_view::npos ? pats.size() : semi;
      std::string_view one = pats.substr(s, e - s);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
      if (!one.empty()) {
        std::string pattern = one == "*.*" ? std::string("*") : std::string(one);
        const std::string up = Upper(pattern);
        f.patterns.push_back(pattern);
        if (up != pattern) upper.push_back(up);
      }
      if (semi == std::string_view::npos) break;
      s = semi + 1;
    }
    f.patterns.insert(f.patterns.end(), upper.begin(), upper.end());
    filters.push_back(std::move(f));
  }
  return filters;
}

std::vector<std::string> QtNameFilters(std::string_view pipeFilter) {
  std::vector<std::string> out;
  for (const NameFilter& f : ParseNameFilters(pipeFilter)) out.push_back(f.ToolkitText());
  return out;
}

bool NameFilterMatches(const NameFilter& filter, std::string_view fileName) {
  for (const std::string& p : filter.patterns) {
    if (Wildcard(p, fileName)) return true;
  }
  return false;
}

std::string& LastFileFolder() {
  static std::string folder;
  return folder;
}

std::string FolderOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string StartFolder(const FileDialogData& data) {
  if (!data.initialDir.empty()) return data.initialDir;
  return LastFileFolder();
}

}  // namespace zx
