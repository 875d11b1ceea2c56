#pragma once
// The load check of the plug-in files. Before the plug-in manager loads the files into the
// analyzer, a small program of its own (zxplugincheck, installed beside the analyzer's programs)
// loads the same open files and sends each the load message, so that a plug-in whose load crashes
// or never returns takes down that program and not the analyzer. The files are handed over as
// open descriptors: the file checked is the file the manager checked and loads.
//
// One run of the check program tries the files in load order, as the analyzer would load them,
// and answers after each; a run that dies or stops answering names the file it was at, and a new
// run goes on with the files after it. (A run per folder and not per file: starting the program
// and the libraries the plug-ins use costs far more than a plug-in's load.)
//
// Only the load (and, for a plug-in that accepts it, the unload) is tried this way: a plug-in that
// crashes in a later message still takes the analyzer with it.
//
// The check runs without a shell; its program gets only the number of files as argument.

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zx {

// The check program's file name, its answers (one byte each, on kPluginCheckAnswerFd) and its
// exit statuses. The plug-in files are on the descriptors after the answers'.
inline constexpr const char* kPluginCheckProgramName = "zxplugincheck";
inline constexpr int kPluginCheckAnswerFd = 3;
inline constexpr char kPluginCheckAccepted = 'A';  // the plug-in accepted the load message
inline constexpr char kPluginCheckDeclined = 'D';  // it answered without accepting, or is no plug-in
inline constexpr int kPluginCheckDone = 0;
inline constexpr int kPluginCheckWrongCall = 2;

// How long one plug-in's load may take in the check before the check is killed.
inline constexpr std::chrono::milliseconds kPluginCheckTimeLimit{5000};

// The check program: the one set with SetPluginCheckProgram; else the one beside the running
// program; else the one this build made (so that the build's test programs, which live in other
// folders, find it).
std::filesystem::path PluginCheckProgram();
// Replaces the check program (an empty path restores the default). For tests.
void SetPluginCheckProgram(const std::filesystem::path& program);
// Replaces the time limit (zero restores kPluginCheckTimeLimit). For tests.
void SetPluginCheckTimeLimit(std::chrono::milliseconds limit);

struct PluginCheckVerdict {
  // True when the plug-in answered its load message, whatever the answer: the manager's own
  // load of the file may go ahead and decides as before.
  bool answered = false;
  // Otherwise what happened, for the user ("crashed when loaded: Segmentation fault").
  std::string problem;
};

// Checks the open plug-in files `fds` (they stay the caller's), in their order; one verdict each.
std::vector<PluginCheckVerdict> CheckPluginLoads(std::span<const int> fds);

}  // namespace zx
