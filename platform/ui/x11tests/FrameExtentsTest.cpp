// Windows kept on the screen with the frame a window manager adds late. On a display of its own
// (800x600) the test plays the part of a slow window manager: it announces frame extents, lets a
// window be shown and settle without a frame, and only then sets the window's frame extents, as
// a window manager on a busy machine does, without configuring the window again. The window's
// frame, title bar included, must then come onto the screen, also when the extents come after
// the first seconds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/testing/QtTestApp.h"
#include "platform/ui/ScreenFit.h"

extern char** environ;

namespace zw {
namespace {

// A virtual display of the test's own, stopped when the test program ends.
class Display : public ::testing::Environment {
 public:
  // The display's number, or empty where no display server could be started.
  static std::string Start() {
    static std::string number = [] {
      int fds[2];
      if (pipe(fds) != 0) return std::string();
      const std::string fd = std::to_string(fds[1]);
      const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
      // Its output goes nowhere: a test program that dies without its tear-down leaves the
      // server running, which must not hold the test runner's output open.
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) {
        close(fds[0]);
        close(fds[1]);
        return std::string();
      }
      close(fds[1]);
      ::testing::AddGlobalTestEnvironment(new Display(pid));
      // The number is there once its line has ended (a busy machine may take long to start it).
      std::string line;
      char c = 0;
      pollfd p{fds[0], POLLIN, 0};
      while (poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
      close(fds[0]);
      return c == '\n' ? line : std::string();
    }();
    return number;
  }

  explicit Display(pid_t pid) : pid_(pid) {}
  void TearDown() override {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

TEST(FrameExtentsTest, AFrameAddedLateComesOntoTheScreenTitleBarIncluded) {
  const std::string number = Display::Start();
  if (number.empty()) GTEST_SKIP() << "no virtual display (Xvfb) could be started";
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);

  // The window manager's side: it says it sets frame extents (the toolkit reads that at its start).
  xcb_connection_t* wm = xcb_connect(display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(wm), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
  const xcb_atom_t extents = Atom(wm, "_NET_FRAME_EXTENTS");
  xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, Atom(wm, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1, &extents);
  free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));

  test::QtTestApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(area.size(), QSize(800, 600));

  struct Case {
    const char* what;
    std::chrono::milliseconds late;  // from the show to the frame
  };
  for (const Case& c : {Case{"framed soon after the show", std::chrono::milliseconds(300)},
                        Case{"framed after the first seconds", std::chrono::milliseconds(3500)}}) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.resize(900, 640);  // larger than the screen
    KeepOnScreenWhenShown(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    // Without a frame the window takes the whole screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == area; }, 60000)) << window.geometry().width();
    QTest::qWait(static_cast<int>(c.late.count()));

    const std::uint32_t frame[4] = {1, 1, 20, 5};  // left, right, top, bottom
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), extents, XCB_ATOM_CARDINAL,
                        32, 4, frame);
    free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));

    // The window itself moves down and in by the frame and shrinks by it, so the frame fits.
    const QRect framed(1, 20, 798, 575);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == framed; }, 30000))
        << "at " << window.x() << "," << window.y() << ", " << window.width() << "x" << window.height();
  }
  xcb_disconnect(wm);
}

}  // namespace
}  // namespace zw
