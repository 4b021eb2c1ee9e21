// Drives the real program under a real window manager on an X display, as a
// person would, and checks what the window manager shows:
//  - the main window is centred on the screen with its frame, and carries the
//    program's icon;
//  - during a conversion the progress window is centred over the main window,
//    stacked in front of it, framed with a title bar only (no minimise,
//    maximise or close offered), and stays through a close request (what the
//    title bar's close sends) and Escape (which asks the held run to stop);
//    the main window ignores its own close request meanwhile (the run's
//    workers are held for these checks);
//  - the progress window goes away at the end; then the main window's close
//    request ends the program (its exit code is checked by the caller).
// Input goes through xdotool; the picture is loaded through the file dialog.
//
// usage: window_manager_probe PICTURE.png
// Qt before Xlib: Xlib's macros (Status, None, Bool) break Qt's headers.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;

Display* display = nullptr;
int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "window_manager_probe: %s\n", what.c_str());
  ++failures;
}

Atom atom(const char* name) { return XInternAtom(display, name, False); }

std::vector<unsigned long> cardinals(Window window, const char* property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, atom(property), 0, 1 << 20, False, type, &actualType, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + count);
    }
    XFree(data);
  }
  return values;
}

std::string title(Window window) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &actualType,
                         &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

bool viewable(Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// A managed client whose title starts with `prefix` and that is on screen.
std::optional<Window> client(const std::string& prefix) {
  for (unsigned long window : cardinals(DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (title(window).rfind(prefix, 0) == 0 && viewable(window)) return window;
  }
  return std::nullopt;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::optional<Window> waitForClient(const std::string& prefix, int milliseconds) {
  std::optional<Window> found;
  waitFor([&] { return (found = client(prefix)).has_value(); }, milliseconds);
  return found;
}

// The client's outer rectangle on the screen: its own area plus the frame
// the window manager announces in _NET_FRAME_EXTENTS (left, right, top, bottom).
QRect frameRect(Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  const std::vector<unsigned long> extents = cardinals(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() != 4) return {};
  const int left = static_cast<int>(extents[0]);
  const int right = static_cast<int>(extents[1]);
  const int top = static_cast<int>(extents[2]);
  const int bottom = static_cast<int>(extents[3]);
  return {x - left, y - top, attributes.width + left + right, attributes.height + top + bottom};
}

// The window manager's frame: the ancestor that is a child of the root.
Window topLevelOf(Window window) {
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

// Position in the root's stacking order, bottom first; -1 when not found.
int stackingIndex(Window topLevel) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  int index = -1;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == topLevel) index = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  return index;
}

bool centredOn(const QRect& inner, const QRect& outer) {
  const QPoint offset = inner.center() - outer.center();
  return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

std::string describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

// Asks the window manager to close `window`, as its title bar's close does.
void closeThroughWindowManager(Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or the user
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(display);
}

std::string milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Sends the window manager's ping to `window` and waits for the answer the
// program sends to the root window; the program handles its events in order,
// so everything sent before has been read by then.
bool ping(Window window) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  static long stamp = 4242;
  ++stamp;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    while (XPending(display) > 0) {
      XEvent answer;
      XNextEvent(display, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == atom("WM_PROTOCOLS") &&
          static_cast<Atom>(answer.xclient.data.l[0]) == atom("_NET_WM_PING") && answer.xclient.data.l[1] == stamp) {
        XSelectInput(display, root, NoEventMask);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XSelectInput(display, root, NoEventMask);
  return false;
}

// Holds a conversion still while the program itself goes on answering, so the
// checks see a run however few or many processors make it short. From arm()
// on the program's main thread is traced with its clones, so each thread it
// starts (the step that makes the grid, the run's workers) is born stopped,
// before it has run a single instruction (a thread stopped later might hold a
// lock the main thread needs), and is kept so. release() lets them go on.
// Qt also starts threads of its own (the pool that converts large images),
// which the main thread then waits for: while the main thread sleeps on a
// futex with threads held, the last one held is let go, as the run's own
// steps are waited for through the event loop, never by blocking it.
class RunHold {
 public:
  // About 300 ms of the loop's polls with the main thread asleep on a futex.
  static constexpr int kBlockedPollsBeforeLetGo = 3000;

  void arm(pid_t pid) {
    running_ = true;
    // One thread does all the tracing: a tracee belongs to the thread that seized it.
    tracer_ = std::thread([this, pid] { trace(pid); });
    // Seized (or refused) before the caller lets the run begin.
    while (!armed_.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  // How many threads are held now.
  int held() const { return heldCount_.load(std::memory_order_acquire); }

  void release() {
    if (!tracer_.joinable()) return;
    running_.store(false, std::memory_order_release);
    tracer_.join();
    heldCount_.store(0, std::memory_order_release);
  }

  ~RunHold() { release(); }

 private:
  static bool mainWaitsOnAFutex(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/wchan").c_str(), "r");
    if (file == nullptr) return false;
    char name[64] = {};
    const size_t length = std::fread(name, 1, sizeof name - 1, file);
    std::fclose(file);
    return std::string_view(name, length).find("futex") != std::string_view::npos;
  }

  void trace(pid_t pid) {
    const bool seized = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACECLONE)) == 0;
    armed_.store(true, std::memory_order_release);
    if (!seized) return;
    bool mainTraced = true;
    std::vector<pid_t> unborn;  // announced by a clone event, first stop not yet seen
    std::vector<pid_t> held;
    int blockedPolls = 0;
    while (running_.load(std::memory_order_acquire)) {
      bool any = false;
      int status = 0;
      if (mainTraced && waitpid(pid, &status, __WALL | WNOHANG) == pid) {
        any = true;
        if (!WIFSTOPPED(status)) break;  // the program has ended
        const int event = status >> 16;
        if (event == PTRACE_EVENT_CLONE) {
          unsigned long child = 0;
          ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child);
          unborn.push_back(static_cast<pid_t>(child));
          ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else {
          // Any other stop: a signal meant for the program is passed on.
          ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(event == 0 ? WSTOPSIG(status) : 0));
        }
      }
      for (auto it = unborn.begin(); it != unborn.end();) {
        if (waitpid(*it, &status, __WALL | WNOHANG) != *it) {
          ++it;
          continue;
        }
        any = true;
        if (WIFSTOPPED(status)) {
          held.push_back(*it);
          heldCount_.fetch_add(1, std::memory_order_release);
        }
        it = unborn.erase(it);
      }
      if (!held.empty() && mainWaitsOnAFutex(pid)) {
        if (++blockedPolls > kBlockedPollsBeforeLetGo) {
          ptrace(PTRACE_DETACH, held.back(), nullptr, nullptr);
          held.pop_back();
          heldCount_.fetch_sub(1, std::memory_order_release);
          blockedPolls = 0;
        }
      } else {
        blockedPolls = 0;
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (const pid_t task : held) ptrace(PTRACE_DETACH, task, nullptr, nullptr);
    if (mainTraced) {
      int status = 0;
      ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
      waitpid(pid, &status, __WALL);
      ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    }
    // A thread whose first stop came too late is no longer traced by now.
  }

  std::atomic<int> heldCount_{0};
  std::atomic<bool> armed_{false};
  std::atomic<bool> running_{false};
  std::thread tracer_;
};

pid_t programPid(Window window) {
  const std::vector<unsigned long> pid = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
  return pid.size() == 1 ? static_cast<pid_t>(pid[0]) : 0;
}

void pressEscape(Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
  for (const int type : {KeyPress, KeyRelease}) {
    event.xkey.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  XFlush(display);
}

bool run(const std::string& command) {
  XFlush(display);
  return std::system(command.c_str()) == 0;
}

// Windows come and go while they are looked at; a request about one that is
// gone is answered "not there" instead of ending the probe.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Gives `window` the keyboard focus before keys are typed into it.
void focus(Window window) {
  run("xdotool windowactivate --sync " + std::to_string(window) + " windowfocus --sync " + std::to_string(window));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void click(Window window, int x, int y) {
  run("xdotool mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
      std::to_string(y) + " click 1");
}

bool writePicture(const QString& path) {
  // Large enough that the conversion at full size runs for a good part of a second.
  QImage image(3400, 3400, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
  }
  return image.save(path, "PNG", 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_manager_probe PICTURE.png\n");
    return 2;
  }
  const std::string picture = argv[1];
  if (!writePicture(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "window_manager_probe: cannot write %s\n", argv[1]);
    return 1;
  }
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_manager_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignoreXErrors);
  const QRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
                     DisplayHeight(display, DefaultScreen(display)));

  const std::optional<Window> main = waitForClient("Textoril", 30000);
  if (!main) {
    fail("no managed window titled \"Textoril...\"");
    return 1;
  }

  // Centred with the frame; the program may place itself once the frame is known.
  QRect mainFrame;
  const bool centred = waitFor(
      [&] {
        mainFrame = frameRect(*main);
        return !mainFrame.isNull() && centredOn(mainFrame, screen);
      },
      3000);
  if (mainFrame.isNull()) fail("the window manager announces no frame for the main window");
  if (!centred) fail("main window with its frame at " + describe(mainFrame) + ", not centred on " + describe(screen));
  if (mainFrame.size() == QSize(500, 615)) fail("the main window has no frame");

  const std::vector<unsigned long> icon = cardinals(*main, "_NET_WM_ICON", XA_CARDINAL);
  if (icon.size() < 2 || icon[0] == 0 || icon[1] == 0) fail("the main window carries no icon");

  // Load the picture through the load button and its file dialog.
  click(*main, 31, 36);
  const std::optional<Window> dialog = waitForClient("Bild laden", 10000);
  if (!dialog) {
    fail("the file dialog did not open");
    return 1;
  }
  focus(*dialog);
  run("xdotool type --delay 5 '" + picture + "'");
  run("xdotool key Return");
  if (!waitFor([&] { return !client("Bild laden"); }, 10000)) fail("the file dialog did not close");

  // Full size: click into the size slider's channel, then End.
  focus(*main);
  click(*main, 340, 33);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run("xdotool key --window " + std::to_string(*main) + " End");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Create the text; answer Yes to the question about the large result.
  click(*main, 31, 66);
  const std::optional<Window> question = waitForClient("Wichtig", 10000);
  if (!question) {
    fail("no question before the large result (was the picture loaded?)");
    return 1;
  }
  focus(*question);
  const pid_t pid = programPid(*main);
  if (pid <= 0) {
    fail("the main window does not name its process (_NET_WM_PID)");
    return 1;
  }
  // The run is held from its start (see RunHold), so the checks below see it
  // whatever the machine's speed and processor count.
  RunHold runHold;
  runHold.arm(pid);
  // A key sent while the window manager is still handing the question the
  // focus can go astray: while the question stays, it is focused and asked again.
  run("xdotool key Return");
  for (int again = 0; again < 5 && !waitFor([] { return !client("Wichtig"); }, 2000); ++again) {
    std::printf("the question is still open: focused and answered again\n");
    focus(*question);
    run("xdotool key Return");
  }
  const auto answered = Clock::now();
  const std::optional<Window> progress = waitForClient("Fortschritt", 30000);
  if (!progress) {
    fail("the progress window did not appear (threads held: " + std::to_string(runHold.held()) +
         (client("Wichtig") ? ", the question still open)" : ", the question answered)"));
    runHold.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run("for t in /proc/" + std::to_string(pid) + "/task/*; do echo \"$(cat $t/comm) $(cat $t/wchan)\"; done");
    return 1;
  }
  const auto runSeen = Clock::now();
  std::printf("progress window seen %s ms after the question was answered\n",
              milliseconds(answered, runSeen).c_str());
  QRect progressFrame;
  const bool progressCentred = waitFor(
      [&] {
        progressFrame = frameRect(*progress);
        return !progressFrame.isNull() && centredOn(progressFrame, mainFrame);
      },
      1000);
  if (!progressCentred) {
    fail("progress window with its frame at " + describe(progressFrame) + ", not centred over the main window at " +
         describe(mainFrame));
  }
  if (!waitFor([&] { return stackingIndex(topLevelOf(*progress)) > stackingIndex(topLevelOf(*main)); }, 1000)) {
    fail("the progress window is not in front of the main window");
  }
  // Title bar only: the program asks the window manager for a move-only,
  // title-and-border frame. Openbox still offers minimise and close (it lets
  // no hint remove them); a minimise, as its title bar's button sends it,
  // must not hide the running program: both windows come straight back.
  const std::vector<unsigned long> motif = cardinals(*progress, "_MOTIF_WM_HINTS", atom("_MOTIF_WM_HINTS"));
  if (motif.size() < 3 || motif[0] != 3 || motif[1] != 4 || motif[2] != 10) {
    fail("the progress window does not ask for a move-only frame with title and border (_MOTIF_WM_HINTS)");
  }
  const std::vector<unsigned long> allowed = cardinals(*progress, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
  for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
    if (std::find(allowed.begin(), allowed.end(), atom(action)) != allowed.end()) {
      fail(std::string("the window manager offers ") + action + " for the progress window");
    }
  }
  run("xdotool windowminimize " + std::to_string(*progress));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!waitFor([&] { return viewable(*progress) && viewable(*main); }, 3000)) {
    fail("a minimise of the progress window hid the program during the run");
  }
  if (!waitFor([&] { return stackingIndex(topLevelOf(*progress)) > stackingIndex(topLevelOf(*main)); }, 1000)) {
    fail("after a minimise the progress window is not in front of the main window");
  }
  if (runHold.held() == 0) {
    fail("no worker of the run could be held (is ptrace permitted?); the checks below may see the run's end");
  }
  // Close requests (the title bar's close, as the window manager sends it)
  // and Escape during the run change nothing. The ping's answer shows that
  // the program has read everything sent before it.
  // A second ping is answered only after the key has reached the widgets too.
  closeThroughWindowManager(*progress);
  closeThroughWindowManager(*main);
  pressEscape(*progress);
  XSync(display, False);
  const auto sent = Clock::now();
  std::printf("framed and checked while held: %s ms\n", milliseconds(runSeen, sent).c_str());
  if (!ping(*progress) || !ping(*progress)) fail("the program did not answer a ping during the run");
  XSync(display, False);
  const auto checked = Clock::now();
  if (!viewable(*progress)) {
    fail("the progress window went away after a close request and Escape, " + milliseconds(runSeen, checked) +
         " ms into the run");
  }

  std::printf("threads of the run held: %d\n", runHold.held());
  runHold.release();

  // It goes away at the end; the main window is still there.
  if (!waitFor([&] { return !viewable(*progress); }, 90000)) fail("the progress window stayed after the run");
  std::printf("progress window seen for %s ms, checks done after %s ms\n",
              milliseconds(runSeen, Clock::now()).c_str(), milliseconds(runSeen, checked).c_str());
  if (!waitFor([&] { return viewable(*main); }, 1000)) fail("the main window went away during the run");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!viewable(*main)) fail("the main window closed after its close request during the run");

  // Now the close request ends the program.
  closeThroughWindowManager(*main);
  XCloseDisplay(display);
  return failures == 0 ? 0 : 1;
}
