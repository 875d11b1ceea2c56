#include "linkbench/AppShell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <resolv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "linkbench/PortDescriptionTable.h"
#include "linkbench/ToolTest.h"
#include "platform/AppPaths.h"

extern char** environ;

namespace zwl {

int ParseToolCommandLine(const std::vector<std::string>& arguments) {
  int tool = 0;
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    std::string lower = argument;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    tool = 1;
    for (const ToolInfo& info : Tools())
      if (info.keyword == lower) tool = info.number;
  }
  return tool;
}

int StartupToolNumber(int commandLineTool, int startupToolPreference) {
  const int tool = commandLineTool != 0 ? commandLineTool : startupToolPreference;
  return FindTool(tool) ? tool : 0;
}

std::string InstanceMessage(int tool) {
  return tool == 0 ? std::string("startup\n") : "open " + std::to_string(tool) + "\n";
}

std::optional<int> ParseInstanceMessage(std::string_view message) {
  if (message.size() > 64) return std::nullopt;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  if (message == "startup") return kCmdStartupTool;
  if (!message.starts_with("open ")) return std::nullopt;
  message.remove_prefix(5);
  if (message.empty() || message.size() > 2) return std::nullopt;
  int tool = 0;
  for (const char c : message) {
    if (c < '0' || c > '9') return std::nullopt;
    tool = tool * 10 + (c - '0');
  }
  if (!FindTool(tool)) return std::nullopt;
  return kToolCommandBase + tool;
}

std::string InstanceSocketName() { return (zw::MeetingFolder() / "zwlinkbench.instance").string(); }

// ---- log ----

bool LinkbenchLog::Open(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  out_.close();
  out_.clear();
  out_.open(file, std::ios::out | std::ios::app | std::ios::binary);
  file_ = file;
  return out_.is_open();
}

bool LinkbenchLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return out_.is_open();
}

void LinkbenchLog::Close() {
  std::lock_guard lock(mutex_);
  out_.close();
}

void LinkbenchLog::WriteLog(std::string_view text, std::string_view more) { WriteLogAt(std::time(nullptr), text, more); }

void LinkbenchLog::WriteLogAt(std::time_t when, std::string_view text, std::string_view more) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %X - ", &local);
  std::string line(stamp, n);
  line.append(text);
  line.append(more);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!out_.is_open()) return;
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
}

LinkbenchLog& Log() {
  static LinkbenchLog log;
  return log;
}

std::filesystem::path LogFile() { return ReportFolder() / "zwlb.log"; }

// ---- system commands ----

SystemCommand SystemCommandFor(SystemInfo info) {
  switch (info) {
    case SystemInfo::IpConfiguration:
      return {{{"ip", "-d", "addr"}, {"ip", "route"}}, "link_bench_ipconfig.txt",
              "Failed to generate Network information", &NameConfigurationText};
    case SystemInfo::Statistics:
      return {{{"ss", "-anptuwx"}, {"ip", "route"}, {"ip", "-s", "link"}, {"nstat", "-asz"}}, "link_bench_netstat.txt",
              "Failed to generate Network statistics"};
    case SystemInfo::ArpCache:
      return {{{"ip", "neigh"}}, "cache_contents.txt", "Failed to generate arp cache content"};
  }
  return {};
}

std::string NameConfigurationText() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string text = "Host name: " + std::string(host) + "\n";
  // The resolver's own reading, defaults included (a resolv.conf without a name server means
  // the local one; without a search line, the domain part of the host name).
  struct __res_state state {};
  if (res_ninit(&state) != 0) return text + "Name servers: (the resolver configuration could not be read)\n\n";
  std::string servers;
  for (int i = 0; i < state.nscount && i < MAXNS; ++i) {
    char address[INET6_ADDRSTRLEN] = {};
    const sockaddr_in6* wide = state._u._ext.nsaddrs[i];
    if (state.nsaddr_list[i].sin_family == AF_INET)
      inet_ntop(AF_INET, &state.nsaddr_list[i].sin_addr, address, sizeof address);
    else if (wide != nullptr && wide->sin6_family == AF_INET6)
      inet_ntop(AF_INET6, &wide->sin6_addr, address, sizeof address);
    if (address[0] != '\0') servers += (servers.empty() ? "" : " ") + std::string(address);
  }
  text += "Name servers: " + servers + "\n";
  std::string domains;
  for (int i = 0; i < MAXDNSRCH && state.dnsrch[i] != nullptr; ++i)
    domains += (domains.empty() ? "" : " ") + std::string(state.dnsrch[i]);
  if (!domains.empty()) text += "Search domains: " + domains + "\n";
  res_nclose(&state);
  return text + "\n";
}

namespace {

// Starts one program with standard output and errors on `fd`; its process id or -1.
pid_t SpawnTo(const std::vector<std::string>& program, int fd) {
  std::vector<char*> argv;
  for (const std::string& part : program) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Waits for the child until the deadline; true when it ended (and was reaped).
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

RunCommandResult RunSystemCommand(const SystemCommand& command, const std::filesystem::path& output) {
  return RunCommandToFile(command.programs, output, std::chrono::milliseconds(5000),
                          command.preface ? command.preface() : std::string());
}

RunCommandResult RunCommandToFile(const std::vector<std::vector<std::string>>& programs,
                                  const std::filesystem::path& output, std::chrono::milliseconds limit,
                                  std::string_view preface) {
  RunCommandResult result;
  if (programs.empty() || output.empty()) {
    result.problem = "no command or no output file";
    return result;
  }
  std::error_code ec;
  std::filesystem::create_directories(output.parent_path(), ec);
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    result.problem = "cannot write " + output.string() + ": " + std::strerror(errno);
    return result;
  }
  WriteAll(fd, preface);
  int started = 0;
  bool truncated = false;
  for (const auto& program : programs) {
    if (program.empty()) continue;
    std::string header = "$";
    for (const auto& part : program) header += " " + part;
    WriteAll(fd, header + "\n");
    const pid_t pid = SpawnTo(program, fd);
    if (pid < 0) {
      WriteAll(fd, "(" + program.front() + " could not be started)\n\n");
      continue;
    }
    ++started;
    if (!WaitUntil(pid, std::chrono::steady_clock::now() + limit)) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      truncated = true;
      WriteAll(fd, "\n(" + program.front() + " was stopped after " + std::to_string(limit.count()) +
                       " ms: its output above is incomplete)\n");
    }
    WriteAll(fd, "\n");
  }
  close(fd);
  if (started == 0) {
    result.problem = "none of the commands could be started";
    return result;
  }
  result.status = truncated ? RunCommandResult::Status::Truncated : RunCommandResult::Status::Ok;
  if (truncated) result.problem = "a command did not end in time; its output is incomplete";
  return result;
}

std::string HyperlinkErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
  }
}

// ---- menus and tray ----

ShellMenuState MenuStateFor(int openTools, bool trayIconOn) {
  ShellMenuState state;
  state.closeAll = state.cancelAll = state.showAll = openTools > 0;
  state.hideAll = openTools > 0 && trayIconOn;
  return state;
}

TrayClickAction OnTrayLeftClick(int openTools, int startupToolPreference) {
  TrayClickAction action;
  if (openTools == 0) action.openTool = StartupToolNumber(0, startupToolPreference);
  return action;
}

// ---- start-up loader ----

CStartupLoader::CStartupLoader(CPortDescriptionTable& table, std::filesystem::path file, std::filesystem::path seed)
    : BackgroundProcessor(false, 1), table_(table), file_(std::move(file)), seed_(std::move(seed)) {
  SetName("AppInit");
}

CStartupLoader::~CStartupLoader() { Shutdown(); }

bool CStartupLoader::Begin() {
  table_.BeginLoading();
  if (Start()) return true;
  // No worker: load here so that the table never stays "being loaded".
  Work();
  return false;
}

bool CStartupLoader::Work() {
  Log().WriteLog("*** Starting ZWLinkbench");
  Log().WriteLog("Reading Port Descriptions");
  // Everything happens while the table still counts as loading, so no lookup sees it half made,
  // and the messages are ready when the load ends.
  using State = PortFileRead::State;
  const PortFileRead read = table_.ReadFile(file_);
  bool ok = read.state != State::Unreadable;
  if (!ok) {
    error_ = "Failed to open ports desciption file: " + file_.string();
    messages_.push_back(error_);
    Log().WriteLog(error_);
  }
  if (read.state == State::Loaded && table_.AnyWithoutDescription()) {
    // A table that an older version made from the services file has no descriptions: they are
    // taken from the same file now (and saved), so that the windows and the scanners show them.
    CPortDescriptionTable seeded;
    std::ifstream services(seed_);
    if (services && seeded.ImportPortNumbers(services, PortListForm::Services) > 0 &&
        table_.FillEmptyDescriptions(seeded) > 0) {
      std::string error;
      if (!table_.SaveIfChanged(file_, &error)) Log().WriteLog("Failed to save port descriptions: ", error);
    }
  }
  if (read.state == State::Missing || read.state == State::Empty || read.state == State::Damaged) {
    // The first start, or a file that a crash or a full disk left empty or broken: the table is
    // made again from the system's services list. A broken file is kept beside it.
    std::string kept;
    if (read.state == State::Damaged) {
      std::filesystem::path copy = file_;
      copy += ".damaged";
      std::error_code ec;
      std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) kept = "\r\nThe damaged file was kept as " + copy.string() + ".";
    }
    table_.RemoveAll();
    std::ifstream services(seed_);
    if (services && table_.ImportPortNumbers(services, PortListForm::Services) > 0) table_.SetChanged(true);
    if (read.state != State::Missing) {
      const std::string what = read.state == State::Empty ? "is empty" : "is damaged";
      const std::string text = "The port descriptions file " + file_.string() + " " + what +
                               ": the port descriptions were imported again from " + seed_.string() + "." + kept;
      messages_.push_back(text);
      Log().WriteLog(text);
    }
    std::string error;
    if (!table_.SaveIfChanged(file_, &error)) {
      messages_.push_back("The port descriptions could not be saved:\r\n" + error);
      Log().WriteLog("Failed to save port descriptions: ", error);
    }
  }
  loaded_.store(ok);
  table_.FinishLoading();
  RequestStop();
  return true;
}

}  // namespace zwl
