#pragma once
// What the analyzer's file dialogs are told, and what they remember: the data a caller hands to
// an open or save dialog (flags, the filter text in "Description|patterns|..." form, file name,
// initial folder, default extension, filter index, error code), the eight dialogs the program
// uses with their flags and filters per edition, the conversion of a filter text into the
// dialog toolkit's name filters, and the one folder shared by every file dialog: the folder of
// the file last chosen with OK (not kept between runs).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

struct Edition;

// Dialog flags.
inline constexpr std::uint32_t kOfnReadOnly = 0x00000001;
inline constexpr std::uint32_t kOfnOverwritePrompt = 0x00000002;
inline constexpr std::uint32_t kOfnHideReadOnly = 0x00000004;
inline constexpr std::uint32_t kOfnNoChangeDir = 0x00000008;
inline constexpr std::uint32_t kOfnEnableHook = 0x00000020;
inline constexpr std::uint32_t kOfnPathMustExist = 0x00000800;
inline constexpr std::uint32_t kOfnFileMustExist = 0x00001000;
inline constexpr std::uint32_t kOfnExplorer = 0x00080000;

inline constexpr std::uint32_t kOpenFlags = kOfnExplorer | kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist;
inline constexpr std::uint32_t kSaveFlags =
    kOfnExplorer | kOfnHideReadOnly | kOfnNoChangeDir | kOfnPathMustExist | kOfnOverwritePrompt;

struct FileDialogData {
  std::uint32_t flags = 0;
  std::string filter;      // "Description|patterns|Description|patterns|"
  std::string fileName;    // in: the proposed name; out: the chosen path
  std::string initialDir;  // empty: the shared folder, or the system's default
  std::string defExt;      // without the dot; empty: none
  int filterIndex = 1;     // 1-based; out: the filter the user picked
  std::uint32_t error = 0; // out: 0 after OK or a plain cancel
  int executablesFilter = 0;  // 1-based filter that lists folders and executable files only; 0 none
};

enum class FileChoice {
  OpenPacketOrTrace,    // open a packet or trace file
  SaveCapturedPackets,  // choose the file captured packets are saved to
  SavePacketsOrTrace,   // the document's save: a packet file or a Sniffer trace
  LoadFilters,
  SaveFilters,
  OpenNames,
  SaveNames,
  ExportStats,          // packet size or history statistics
  ChooseProgram,        // the program of a user tool or of the run-command action
};

struct FileDialogSpec {
  bool save = false;      // the save dialog (else the open dialog)
  std::string title;      // empty: the dialog's default title
  FileDialogData data;
};

FileDialogSpec GetFileDialogSpec(FileChoice choice, const Edition& edition);
// The data record of GetFileDialogSpec.
FileDialogData MakeFileDialogData(FileChoice choice, const Edition& edition);

// One name filter of the dialog toolkit.
struct NameFilter {
  std::string description;            // as written in the filter text
  std::vector<std::string> patterns;  // each pattern as written and in upper case; "*.*" is "*"
  // "description (p1 p2 ...)", the form the toolkit reads its patterns from.
  std::string ToolkitText() const;
  bool operator==(const NameFilter&) const = default;
};
// Splits a "Description|p1;p2|...|" text into name filters; a trailing description without
// patterns is dropped.
std::vector<NameFilter> ParseNameFilters(std::string_view pipeFilter);
// The toolkit texts of ParseNameFilters.
std::vector<std::string> QtNameFilters(std::string_view pipeFilter);
// Whether a file name matches one of the filter's patterns (what the dialog would list).
bool NameFilterMatches(const NameFilter& filter, std::string_view fileName);

// The folder of the file last chosen with OK, with a trailing "/"; empty at start-up.
std::string& LastFileFolder();
// The folder part of a chosen path, with its trailing "/" ("/data/trace1.pkt" -> "/data/").
std::string FolderOfPath(std::string_view path);
// The folder a dialog starts in: the caller's initial folder, else LastFileFolder (which may
// be empty: the system's default).
std::string StartFolder(const FileDialogData& data);

}  // namespace zx
