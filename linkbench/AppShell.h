#pragma once
// The logic of the ZWLinkbench application: the command line, the log file zwlb.log, the system
// information commands, the message the second copy hands to the first, the start-up loader of
// the port table, and the rules of the tray icon and the application's menu. The Qt program
// (ui/LinkbenchApp) owns the windows, the tray icon and the local socket and asks this layer what
// to do.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linkbench/BackgroundProcessor.h"

namespace zwl {

class CPortDescriptionTable;

// Application commands.
inline constexpr int kCmdPreferences = 40002;
inline constexpr int kCmdHideAllTools = 40003;
inline constexpr int kCmdCloseAllTools = 40004;
inline constexpr int kCmdIpConfiguration = 40005;
inline constexpr int kCmdNetworkStatistics = 40006;
inline constexpr int kCmdArpCache = 40007;
inline constexpr int kCmdPortDescriptions = 40008;
inline constexpr int kCmdReadMe = 40019;
inline constexpr int kCmdVisitWebSite = 40020;
inline constexpr int kCmdAbout = 40021;
inline constexpr int kCmdCancelAllTools = 40022;
inline constexpr int kCmdShowAllTools = 40511;
inline constexpr int kCmdHelpContents = 57667;
inline constexpr int kCmdHelpOverview = 57670;

// The maker's web address (About box, "Visit the ZW Group Web Site...") and mail address.
inline constexpr std::string_view kMakerWebAddress = "https://www.zwgroup.example/";
inline constexpr std::string_view kMakerMailAddress = "mailto:support@zwgroup.example";

// The text of a hyperlink that could not be opened, by the shell's error code: shown as
// "Unable to open hyperlink:\n\n" + this text.
std::string HyperlinkErrorText(int code);

// The tool that the command line names: every argument is looked at, lower-cased, and the last
// one decides; an unknown word selects 1 (Ping); no argument gives 0. Arguments that start with
// "-" (Qt's own options) are not tool words.
int ParseToolCommandLine(const std::vector<std::string>& arguments);

// The tool a start-up command (50000) opens: the command-line tool when there is one, else the
// "Startup Tool" preference; 0 when that names no tool (11..15).
int StartupToolNumber(int commandLineTool, int startupToolPreference);

// The message the second copy sends to the first over the per-user local socket: "open <n>\n"
// for a tool, "startup\n" for the start-up tool. Parsing gives the command the first copy posts to
// itself (40650 + n, or 50000), or nullopt for anything else (the peer is only the same user, but
// the text is checked all the same).
std::string InstanceMessage(int tool);
std::optional<int> ParseInstanceMessage(std::string_view message);
// The name of the local socket of one user's running copy.
std::string InstanceSocketName();

// The log file: one line per call, "%Y/%m/%d %X - " + text + more text, written and flushed
// under a lock so that lines from the start-up loader and the GUI thread never mix. Opened for
// appending, never truncated.
class LinkbenchLog {
 public:
  bool Open(const std::filesystem::path& file);
  bool IsOpen() const;
  void Close();
  void WriteLog(std::string_view text, std::string_view more = {});
  void WriteLogAt(std::time_t when, std::string_view text, std::string_view more = {});
  const std::filesystem::path& File() const { return file_; }

 private:
  mutable std::mutex mutex_;
  std::ofstream out_;
  std::filesystem::path file_;
};
// The program's log (zwlb.log in the user's data folder of the program).
LinkbenchLog& Log();
std::filesystem::path LogFile();

// The system information commands. Each runs one or more programs (never through a shell, with
// numeric output so that no name lookups are made) and writes their output into one file of the
// data folder, which is then shown: the IP configuration is the host name and the name resolver's
// configuration, then the addresses and the routes (the default gateway among them); the
// statistics are the TCP, UDP, raw and local sockets, the routing table, the counters of each
// interface and of each protocol; the ARP cache is the neighbour table.
enum class SystemInfo { IpConfiguration, Statistics, ArpCache };
struct SystemCommand {
  std::vector<std::vector<std::string>> programs;  // argument vectors, run in turn
  std::string outputName;                          // file in the data folder
  std::string failureText;                         // message when no output could be made
  std::string (*preface)() = nullptr;              // lines of the program's own, before the programs
};
SystemCommand SystemCommandFor(SystemInfo info);

// The host's name and the name resolver's configuration as the resolver reads it (resolv.conf
// with its defaults): "Host name: <name>", "Name servers: <a> <b>", and "Search domains: <d> ..."
// when there are any, one line each, and a blank line.
std::string NameConfigurationText();

struct RunCommandResult {
  enum class Status { Ok, Truncated, Failed };
  Status status = Status::Failed;
  std::string problem;  // for Failed and Truncated: what went wrong, in words
};
// Runs the programs in turn with their output (standard output and errors) into `output`
// (replaced), each with a header line "$ program arguments"; a program that has not ended within
// `limit` is killed and the file says so, and the result is Truncated. Failed when the output
// file cannot be made or no program could be started.
RunCommandResult RunCommandToFile(const std::vector<std::vector<std::string>>& programs,
                                  const std::filesystem::path& output,
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                                  std::string_view preface = {});
// A system command's file: its preface (when it has one), then its programs.
RunCommandResult RunSystemCommand(const SystemCommand& command, const std::filesystem::path& output);

// The menu items whose state depends on the open tools and the tray icon.
struct ShellMenuState {
  bool closeAll = false;
  bool cancelAll = false;
  bool showAll = false;
  bool hideAll = false;
};
ShellMenuState MenuStateFor(int openTools, bool trayIconOn);

// What a left click on the tray icon does: open the start-up tool when no tool window is open;
// always bring the windows to the front.
struct TrayClickAction {
  int openTool = 0;  // tool number to open, 0 for none
  bool raiseAll = true;
};
TrayClickAction OnTrayLeftClick(int openTools, int startupToolPreference);

// The start-up loader "AppInit": on its own worker it writes the start lines to the log and loads
// the port description file into the table. A missing file is first made from the system's own
// list of services (/etc/services, or `seed`), so that a new user has names at once; the table is
// then marked changed and saved at exit.
class CStartupLoader final : public BackgroundProcessor {
 public:
  CStartupLoader(CPortDescriptionTable& table, std::filesystem::path file,
                 std::filesystem::path seed = "/etc/services");
  ~CStartupLoader() override;
  // BeginLoading on the table (so that lookups wait for the load) and start the worker.
  bool Begin();
  bool Loaded() const { return loaded_.load(); }
  // After the load (the table's WaitUntilLoaded): what the user is to be told, one text per
  // message box with the caption "Setup Error" (a file that could not be read, saved or was
  // made again); empty when all went well.
  const std::vector<std::string>& Messages() const { return messages_; }
  const std::string& Error() const { return error_; }

 protected:
  bool Work() override;

 private:
  CPortDescriptionTable& table_;
  std::filesystem::path file_;
  std::filesystem::path seed_;
  std::atomic<bool> loaded_{false};
  std::string error_;
  std::vector<std::string> messages_;
};

}  // namespace zwl
