// The analyzer's first Start Capture after the program started, as a user makes it: one run of
// the real program (its windows, capture document, board and buffer) in this fresh process, with
// the capture buffer set to BUFFER_KB and the adapter ADAPTER chosen beforehand, through vaned on
// SOCKET. Once the main window is painted, the Start Capture command is routed as its menu item
// and Ctrl+Y route it, and the run measures:
//
//   first_frame_ms   from the command to the first frame stored in the capture buffer (a thread
//                    of its own watches the buffer's index, so a blocked window does not hide it)
//   command_ms       how long the command held the window thread
//   backed_mb        the part of the buffer made present when the first frame was stored
//   all_backed_ms    from the command to the whole buffer made present (the capture backs the
//                    rest while it runs); "none" when that took longer than the time-out
//   max_gap_ms       the longest the window's event loop went without a turn (a 5 ms timer's
//                    worst lateness) from the command until the whole buffer is backed and
//                    300 ms have passed since the first frame
//   cpu_ms           the process's CPU time over the same span
//   menu_ms          the longest a menu took to open by key over the same span: every 150 ms
//                    Alt+F is pressed as a user presses it (through the shortcut handling) and
//                    the time runs until the File menu has been painted; Escape closes it again
//   menus            how many menus were opened
//   menu_before_ms   the same before the command (five menus opened and closed after start-up):
//                    what opening that menu takes on the machine as loaded, without a capture
//   startup_ms       from the start of main to the main window's first paint
//   rss_before_mb    the process's resident set as the command is routed (the buffer made
//                    present since start-up included)
//   rss_mb           its resident set at the end of the run
//
//   span_ms          from the command to the end of the run (the span the figures above cover)
//
// From the command on, the window thread is named "zxfs-after", so that a scheduler trace of the
// run (perf sched record) tells its waits during the run from those of the start-up.
//
// printed on one line; the status is 1 when no frame was stored within TIMEOUT_SECONDS (default
// 30), or the capture did not start (the program's message then goes to standard error).
//
// With --control SPAN_MS the run is the same up to the command, which it leaves out: for SPAN_MS
// from the moment the command would have been routed it measures max_gap_ms, cpu_ms, menu_ms and
// menus alike, and prints them with "control 1" and menu_before_ms: the paired series that tells
// the window's waits a start adds from those of the machine as loaded.
//
//   zx_first_start SOCKET ADAPTER BUFFER_KB [TIMEOUT_SECONDS] [--control SPAN_MS]
//
// The program's folders (settings, data, cache, runtime) are private to the run and removed at
// its end. Qt's platform is the caller's (QT_QPA_PLATFORM, DISPLAY).

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"

#include <net/if.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "analyzer/base/Edition.h"
#include "analyzer/main/AnalyzerMain.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

fs::path gFolder;
Clock::time_point gProcessStart;

// The process's resident set in MiB.
double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

[[noreturn]] void Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::error_code ignored;
  fs::remove_all(gFolder, ignored);
  std::_Exit(status);  // the measurement is taken; the shut-down is not part of it
}

// The display name the adapter list gives interface `ifname` (what Select Adapter stores).
bool AdapterDisplayName(const char* ifname, std::string& name) {
  const unsigned index = ::if_nametoindex(ifname);
  if (index == 0) return false;
  const std::string digits = std::to_string(index);
  zx::AdapterKeyName key{};
  std::memcpy(key.data(), digits.data(), std::min(digits.size(), key.size()));
  zx::TAdapterInfo adapter(key);
  return adapter.HasAdapterInfo() && adapter.DevicePath() == ifname && adapter.GetName(name) && !name.empty();
}

class FirstStart : public QObject {
 public:
  FirstStart(zx::QtApp& ui, double timeoutSeconds, double controlSpanMs)
      : ui_(ui), timeout_(timeoutSeconds), controlSpanMs_(controlSpanMs) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (menuPressed_ && event->type() == QEvent::Paint && qobject_cast<QMenu*>(watched) != nullptr) {
      // The menu is on screen once this paint is done: the time is taken after it.
      menuPressed_ = false;
      QTimer::singleShot(0, this, [this] {
        const Clock::duration took = Clock::now() - menuAt_;
        maxMenu_ = std::max(maxMenu_, took);
        ++menus_;
        if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
      });
    }
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == ui_.Frame()) {
      painted_ = true;
      startupMs_ = Ms(Clock::now() - gProcessStart);
      // Let the start-up settle as a user would before clicking, then open the menu a few times
      // without a capture.
      QTimer::singleShot(300, this, [this] {
        auto* menuTick = new QTimer(this);
        menuTick->setInterval(150);
        connect(menuTick, &QTimer::timeout, this, [this] {
          if (clicked_ == Clock::time_point{} && menus_ >= 5) {
            maxMenuBefore_ = maxMenu_;
            maxMenu_ = {};
            menus_ = 0;
            Click();
          }
          PressMenuKey();
        });
        menuTick->start();
        PressMenuKey();
      });
    }
    return false;
  }

 private:
  void Click() {
    zx::zxCapDoc* doc = zx::CaptureDocPtr();
    if (doc == nullptr || doc->Board() == nullptr) {
      std::fprintf(stderr, "the analyzer has no adapter open\n");
      Finish(1);
    }
    auto* tick = new QTimer(this);
    tick->setInterval(5);
    connect(tick, &QTimer::timeout, this, [this] { Tick(); });
    const zx::CaptureBuffer& buffer = doc->Buffer();
    // A scheduler trace of the run tells the window thread's switches after this moment by its
    // name.
    ::prctl(PR_SET_NAME, "zxfs-after");
    cpuAtClick_ = CpuMs();
    rssBeforeMb_ = ResidentMb();
    clicked_ = Clock::now();
    lastTick_ = clicked_;
    if (controlSpanMs_ > 0) {
      tick->start();
      return;
    }
    // The buffer's block does not move when a capture starts with the size it has: its index is
    // watched from here, since the window thread may be held by the command.
    watcher_ = std::thread([this, &buffer] {
      const zx::CaptureBufferHeader* h = buffer.Header();
      const auto until = clicked_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_));
      while (Clock::now() < until) {
        if (h->indexBottom.load(std::memory_order_acquire) != h->areaEnd) {
          firstFrameMs_.store(Ms(Clock::now() - clicked_));
          backedAtFirst_.store(buffer.BackedBytes());
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    ui_.Frame()->Route(zx::cmd::StartCapture);
    commandMs_ = Ms(Clock::now() - clicked_);
    tick->start();
  }

  // Alt+F on the main window, as a user presses it, unless a menu is still opening.
  void PressMenuKey() {
    if (menuPressed_ || QApplication::activePopupWidget() != nullptr) return;
    menuPressed_ = true;
    menuAt_ = Clock::now();
    QTest::keyClick(ui_.Frame(), Qt::Key_F, Qt::AltModifier);
  }

  void Tick() {
    const auto now = Clock::now();
    maxGap_ = std::max(maxGap_, now - lastTick_);
    lastTick_ = now;
    if (controlSpanMs_ > 0) {
      if (Ms(now - clicked_) < controlSpanMs_) return;
      if (menuPressed_) maxMenu_ = std::max(maxMenu_, now - menuAt_);
      std::printf("control 1 span_ms %.0f max_gap_ms %.0f cpu_ms %.0f menu_ms %.0f menus %d menu_before_ms %.0f\n",
                  Ms(now - clicked_), Ms(maxGap_), CpuMs() - cpuAtClick_, Ms(maxMenu_), menus_, Ms(maxMenuBefore_));
      Finish(0);
    }
    zx::zxCapDoc* doc = zx::CaptureDocPtr();
    const double first = firstFrameMs_.load();
    if (allBackedMs_ < 0 && doc != nullptr &&
        doc->Buffer().BackedBytes() >= std::size_t{doc->Buffer().Size()} + zx::CaptureBuffer::kHeaderSize) {
      allBackedMs_ = Ms(now - clicked_);
    }
    // Done once the whole buffer is backed and 300 ms have passed since the first frame; a buffer
    // not backed whole within the time-out is reported as such ("none") with the rest.
    const bool late = Ms(now - clicked_) > timeout_ * 1000 + 1000;
    if (first >= 0 && (allBackedMs_ >= 0 || late) && Ms(now - clicked_) >= first + 300) {
      watcher_.join();
      if (menuPressed_) maxMenu_ = std::max(maxMenu_, now - menuAt_);  // one still opening counts so far
      const std::string allBacked = allBackedMs_ >= 0 ? std::to_string(static_cast<long>(allBackedMs_ + 0.5)) : "none";
      std::printf("first_frame_ms %.0f command_ms %.0f backed_mb %.0f all_backed_ms %s max_gap_ms %.0f cpu_ms %.0f "
                  "menu_ms %.0f menus %d menu_before_ms %.0f capturing %d startup_ms %.0f rss_before_mb %.0f rss_mb %.0f "
                  "span_ms %.0f\n",
                  first, commandMs_, static_cast<double>(backedAtFirst_.load()) / (1 << 20), allBacked.c_str(),
                  Ms(maxGap_), CpuMs() - cpuAtClick_, Ms(maxMenu_), menus_, Ms(maxMenuBefore_),
                  doc && doc->IsCapturing() ? 1 : 0, startupMs_, rssBeforeMb_, ResidentMb(), Ms(now - clicked_));
      Finish(0);
    }
    if (late) {
      watcher_.join();
      std::fprintf(stderr, "no frame stored within %.0f s (capturing %d)\n", timeout_, doc && doc->IsCapturing() ? 1 : 0);
      Finish(1);
    }
  }

  zx::QtApp& ui_;
  double timeout_;
  double controlSpanMs_;  // above 0: a control run without the command
  double startupMs_ = 0;
  double rssBeforeMb_ = 0;
  bool painted_ = false;
  Clock::time_point clicked_, lastTick_;
  Clock::duration maxGap_{};
  bool menuPressed_ = false;
  Clock::time_point menuAt_;
  Clock::duration maxMenu_{}, maxMenuBefore_{};
  int menus_ = 0;
  double cpuAtClick_ = 0, commandMs_ = 0, allBackedMs_ = -1;
  std::atomic<double> firstFrameMs_{-1};
  std::atomic<std::size_t> backedAtFirst_{0};
  std::thread watcher_;
};

// Every message the program shows goes to standard error; a message during the run ends it.
class StderrMessages : public zw::MessageSink {
 public:
  int Show(std::string_view text, std::string_view caption, unsigned flags) override {
    std::fprintf(stderr, "message \"%.*s\": %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    if (zx::zxCapDoc* doc = zx::CaptureDocPtr(); doc != nullptr && doc->Board() != nullptr) Finish(1);
    return zw::RecordingMessageSink::DefaultAnswer(flags);
  }
};

}  // namespace

int main(int argc, char** argv) {
  gProcessStart = Clock::now();
  double controlSpanMs = 0;
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--control") == 0) {
    controlSpanMs = std::atof(argv[argc - 1]);
    argc -= 2;
    if (controlSpanMs <= 0) {
      std::fprintf(stderr, "SPAN_MS must be above 0\n");
      return 2;
    }
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zx_first_start SOCKET ADAPTER BUFFER_KB [TIMEOUT_SECONDS] [--control SPAN_MS]\n");
    return 2;
  }
  const unsigned long bufferKB = std::strtoul(argv[3], nullptr, 10);
  const double timeout = argc == 5 ? std::atof(argv[4]) : 30.0;
  if (bufferKB == 0 || bufferKB > 0xFFFFFFFFul / 1024 || timeout <= 0) {
    std::fprintf(stderr, "BUFFER_KB must be 1..4194303, TIMEOUT_SECONDS above 0\n");
    return 2;
  }
  std::string adapterName;
  if (!AdapterDisplayName(argv[2], adapterName)) {
    std::fprintf(stderr, "no interface %s in this namespace\n", argv[2]);
    return 1;
  }
  char folderTemplate[] = "/tmp/zx-first-start.XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return std::perror("mkdtemp"), 1;
  gFolder = folderTemplate;
  for (const char* sub : {"config", "data", "cache", "run"}) fs::create_directories(gFolder / sub);
  fs::permissions(gFolder / "run", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (gFolder / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gFolder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (gFolder / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (gFolder / "run").c_str(), 1);
  ::setenv("VANE_SOCKET", argv[1], 1);

  const zx::Edition& edition = zx::EthernetEdition();
  {
    auto settings = zw::SettingsStore::Open(edition.SettingsFile());
    if (!settings.store) return std::fprintf(stderr, "no settings store\n"), Finish(1), 1;
    settings.store->SetDword(edition.PrefsRootKey() + "\\Capture", "BufferSize", static_cast<std::uint32_t>(bufferKB));
    settings.store->SetString(edition.PrefsRootKey() + "\\Adapter", "AdapterName", adapterName);
    if (!settings.store->Flush()) return std::fprintf(stderr, "the settings were not written\n"), Finish(1), 1;
  }
  zw::SetProgramFolder(ZW_PROGRAM_DIR);
  int qargc = 1;
  QApplication qapp(qargc, argv);
  StderrMessages messages;
  zx::NullCaptureDocUi noDialogs;
  FirstStart* run = nullptr;
  zx::RunHooks hooks;
  hooks.messages = &messages;
  hooks.captureDialogs = &noDialogs;
  hooks.started = [&](zx::zxApp&, zx::QtApp& ui) {
    run = new FirstStart(ui, timeout, controlSpanMs);
    qapp.installEventFilter(run);
  };
  zx::RunAnalyzerIn(qapp, edition, {}, hooks);
  std::fprintf(stderr, "the analyzer ended before its first frame\n");
  Finish(1);
}
