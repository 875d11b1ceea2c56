// vaned: hosts the capture driver VANE. It opens adapters through packet sockets (or replays
// trace files), and serves device handles to the analyzer on a Unix socket. It needs the
// capture capability (CAP_NET_RAW, and CAP_NET_ADMIN to switch offloads) or root; nothing
// else of the suite runs with privileges.
//
//   vaned [--socket PATH] [--config FILE] [--backend packet|replay]
//         [--replay NAME=FILE ...] [--replay-fast]
//         [--allow-user NAME|UID ...] [--allow-group NAME|GID ...] [--exit-when-idle]
//         [--ring-memory-per-user MIB] [--ring-memory-total MIB]
//
// The ring memory budget (receive-ring memory the daemon makes for one user's connections, and
// for all together) comes from the command line, else from the configuration's Parameters
// values RingMemoryPerUserMB and RingMemoryTotalMB, else from the defaults (256 MiB per user;
// 1 GiB in all, or an eighth of the machine's memory when that is less).
//
// With --exit-when-idle (a daemon an analyzer started on demand) it ends once its last client
// has gone, or when no client has come within ten seconds of the start.

#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "driver/Bindings.h"
#include "driver/Driver.h"
#include "driver/PacketSocketNdis.h"
#include "driver/ReplayNdis.h"
#include "driver/VanedServer.h"
#include "platform/SettingsStore.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "vaned: %s\n", why);
  std::fprintf(stderr,
               "usage: vaned [--socket PATH] [--config FILE] [--backend packet|replay]\n"
               "             [--replay NAME=FILE ...] [--replay-fast]\n"
               "             [--allow-user NAME|UID ...] [--allow-group NAME|GID ...]\n"
               "             [--exit-when-idle]\n"
               "             [--ring-memory-per-user MIB] [--ring-memory-total MIB]\n");
  return 2;
}

// A user or group id written as a plain number that fits its type.
template <typename Id>
bool ParseId(const std::string& s, Id& id) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  return ec == std::errc() && end == s.data() + s.size();
}

bool AddUser(const std::string& who, vane::ServerOptions& options) {
  if (uid_t uid = 0; ParseId(who, uid)) {
    options.allowedUids.insert(uid);
    return true;
  }
  if (passwd* pw = ::getpwnam(who.c_str())) {
    options.allowedUids.insert(pw->pw_uid);
    return true;
  }
  return false;
}

bool AddGroup(const std::string& which, vane::ServerOptions& options) {
  if (gid_t gid = 0; ParseId(which, gid)) {
    options.allowedGroups.insert(gid);
    return true;
  }
  if (group* gr = ::getgrnam(which.c_str())) {
    options.allowedGroups.insert(gr->gr_gid);
    return true;
  }
  return false;
}

// A budget in MiB: a plain number from 1 to 1 TiB's worth.
bool ParseMegabytes(const std::string& s, std::uint64_t& bytes) {
  std::uint32_t mib = 0;
  if (!ParseId(s, mib) || mib == 0 || mib > (1u << 20)) return false;
  bytes = std::uint64_t{mib} << 20;
  return true;
}

// Comma- or space-separated names from a settings text.
bool AddList(const std::string& text, bool users, vane::ServerOptions& options) {
  std::string item;
  std::stringstream in(text);
  bool ok = true;
  while (std::getline(in, item, ',')) {
    std::stringstream words(item);
    std::string word;
    while (words >> word) ok = (users ? AddUser(word, options) : AddGroup(word, options)) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  vane::ServerOptions server;
  std::string configFile;
  std::string backend = "packet";
  vane::ndis::ReplayNdis::Options replay;
  std::optional<std::uint64_t> perUser, total;  // from the command line
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--socket") {
      const char* v = value();
      if (!v) return Usage("--socket needs a path");
      server.socketPath = v;
    } else if (arg == "--config") {
      const char* v = value();
      if (!v) return Usage("--config needs a file");
      configFile = v;
    } else if (arg == "--backend") {
      const char* v = value();
      if (!v || (std::strcmp(v, "packet") != 0 && std::strcmp(v, "replay") != 0))
        return Usage("--backend is packet or replay");
      backend = v;
    } else if (arg == "--replay") {
      const char* v = value();
      const char* eq = v ? std::strchr(v, '=') : nullptr;
      if (!eq || eq == v || !eq[1]) return Usage("--replay needs NAME=FILE");
      replay.files[std::string(v, eq)] = eq + 1;
    } else if (arg == "--exit-when-idle") {
      server.exitWhenIdle = true;
    } else if (arg == "--replay-fast") {
      replay.paced = false;
    } else if (arg == "--ring-memory-per-user" || arg == "--ring-memory-total") {
      const char* v = value();
      std::uint64_t bytes = 0;
      if (!v || !ParseMegabytes(v, bytes)) return Usage((arg + " needs a size in MiB (1 to 1048576)").c_str());
      (arg == "--ring-memory-total" ? total : perUser) = bytes;
    } else if (arg == "--allow-user") {
      const char* v = value();
      if (!v || !AddUser(v, server)) return Usage("--allow-user needs a known user name or a uid");
    } else if (arg == "--allow-group") {
      const char* v = value();
      if (!v || !AddGroup(v, server)) return Usage("--allow-group needs a known group name or a gid");
    } else {
      return Usage(("unknown argument: " + arg).c_str());
    }
  }
  if (server.socketPath.empty())
    server.socketPath = vane::DefaultSocketPath();

  std::optional<vane::DriverBindings> bindings;
  if (!configFile.empty()) {
    auto opened = zw::SettingsStore::Open(configFile);
    if (!opened.problem.empty()) std::fprintf(stderr, "vaned: %s\n", opened.problem.c_str());
    bindings = vane::ReadBindings(*opened.store);
    const std::string parameters = std::string(vane::kServiceKey) + "\\Parameters";
    if (auto users = opened.store->GetString(parameters, "AllowUsers"); users && !AddList(*users, true, server))
      std::fprintf(stderr, "vaned: AllowUsers names an unknown user; it is left out\n");
    if (auto groups = opened.store->GetString(parameters, "AllowGroups"); groups && !AddList(*groups, false, server))
      std::fprintf(stderr, "vaned: AllowGroups names an unknown group; it is left out\n");
    for (auto [name, into] : {std::pair{"RingMemoryPerUserMB", &server.ringBytesPerUser},
                              std::pair{"RingMemoryTotalMB", &server.ringBytesTotal}}) {
      const auto mib = opened.store->GetDword(parameters, name);
      if (!mib) continue;
      if (*mib == 0 || *mib > (1u << 20)) std::fprintf(stderr, "vaned: %s is out of range; the default stays\n", name);
      else *into = std::uint64_t{*mib} << 20;
    }
  }
  if (perUser) server.ringBytesPerUser = *perUser;
  if (total) server.ringBytesTotal = *total;

  // Signals end the daemon through one descriptor that the server watches.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // The descriptor stays open until the process ends: the waiter thread is never joined, so
  // closing it on the way out could race with a late signal's write.
  const int stopFd = ::eventfd(0, EFD_CLOEXEC);
  std::thread waiter([stopFd, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
  });
  waiter.detach();

  std::unique_ptr<vane::ndis::Ndis> ndis;
  if (backend == "replay") ndis = std::make_unique<vane::ndis::ReplayNdis>(replay);
  else ndis = std::make_unique<vane::ndis::PacketSocketNdis>();

  vane::Driver driver(*ndis);
  if (std::uint32_t status = driver.Entry(bindings); status != vane::kStatusSuccess) {
    std::fprintf(stderr, "vaned: the driver did not load (status 0x%08X)\n", status);
    return 1;
  }
  int rc = 0;
  {
    vane::VanedServer srv(driver, server);
    std::string error;
    if (!srv.Listen(error)) {
      std::fprintf(stderr, "vaned: %s\n", error.c_str());
      rc = 1;
    } else {
      std::fprintf(stderr,
                   "vaned: listening on %s (ring memory: %llu MiB per user, %llu MiB in all, %llu MiB of it for root "
                   "and this user)\n",
                   server.socketPath.c_str(), static_cast<unsigned long long>(server.ringBytesPerUser >> 20),
                   static_cast<unsigned long long>(server.ringBytesTotal >> 20),
                   static_cast<unsigned long long>(server.RingBytesReserved() >> 20));
      srv.Run(stopFd);
    }
  }
  driver.Unload();
  return rc;
}
