// Looks at the real program's window on an X display: waits until a top-level
// window whose title starts with the given prefix is mapped, checks its size,
// saves a screenshot, checks that every control area shows something besides
// the window background, then asks the window to close (WM_DELETE_WINDOW), as
// a window manager's close box would.
//
// usage: window_probe TITLE_PREFIX WIDTH HEIGHT SCREENSHOT.png
// Qt before Xlib: Xlib's macros (Status, None, Bool) break Qt's headers.
#include <QImage>
#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string windowTitle(Display* display, Window window) {
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

std::optional<Window> findMappedWindow(Display* display, const std::string& prefix) {
  Window root = DefaultRootWindow(display);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable) continue;
    if (windowTitle(display, children[i]).rfind(prefix, 0) == 0) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

QImage grab(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  QImage result(width, height, QImage::Format_RGB32);
  if (image == nullptr) return {};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      result.setPixel(x, y, static_cast<QRgb>(0xFF000000u | (pixel & 0xFFFFFFu)));
    }
  }
  XDestroyImage(image);
  return result;
}

int inkedPixels(const QImage& image, const QRect& area, QRgb background) {
  int inked = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) != background) ++inked;
    }
  }
  return inked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: window_probe TITLE_PREFIX WIDTH HEIGHT SCREENSHOT.png\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_probe: cannot open the display\n");
    return 1;
  }

  std::optional<Window> window;
  for (int attempt = 0; attempt < 300 && !window; ++attempt) {
    window = findMappedWindow(display, prefix);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!window) {
    std::fprintf(stderr, "window_probe: no mapped window titled \"%s...\"\n", prefix.c_str());
    return 1;
  }

  int failures = 0;
  XWindowAttributes attributes;
  XGetWindowAttributes(display, *window, &attributes);
  if (attributes.width != width || attributes.height != height) {
    std::fprintf(stderr, "window_probe: window is %d x %d, expected %d x %d\n", attributes.width,
                 attributes.height, width, height);
    ++failures;
  }

  // The areas of the buttons, sliders, lists, check box and preview. Each
  // must show more than background once painting has settled.
  const std::vector<std::pair<const char*, QRect>> areas = {
      {"LoadImageButton", {15, 23, 32, 26}},  {"CreateTextButton", {15, 53, 32, 26}},
      {"ChooseFontButton", {55, 23, 32, 26}}, {"CopyTextButton", {55, 53, 32, 26}},
      {"SchuelerVZPresetButton", {15, 83, 32, 26}}, {"BestResultPresetButton", {55, 83, 32, 26}},
      {"SizeValueLabel", {200, 25, 30, 20}},  {"SizeSlider", {230, 22, 220, 22}},
      {"AutoSizeButton", {460, 20, 22, 20}},  {"BrightnessSlider", {230, 42, 220, 22}},
      {"BrightnessResetButton", {460, 40, 22, 20}}, {"CharsetCombo", {140, 65, 150, 20}},
      {"BlankCombo", {310, 65, 165, 20}},     {"TrimCheckBox", {140, 90, 170, 18}},
      {"PreviewEditor", {15, 140, 470, 460}},
  };
  QImage shot;
  std::vector<const char*> blank;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = grab(display, *window, attributes.width, attributes.height);
    if (shot.isNull()) break;
    const QRgb background = shot.pixel(1, shot.height() - 2);
    blank.clear();
    for (const auto& [name, area] : areas) {
      // An unpainted window shows a flat fill there; any control draws more
      // than a few pixels of frame, text or icon.
      const int inked = inkedPixels(shot, area.intersected(shot.rect()), background);
      if (inked < 10) blank.push_back(name);
    }
    if (blank.empty()) break;
  }
  if (shot.isNull()) {
    std::fprintf(stderr, "window_probe: cannot read the window's pixels\n");
    ++failures;
  } else {
    shot.save(QString::fromLocal8Bit(argv[4]), "PNG");
    for (const char* name : blank) {
      std::fprintf(stderr, "window_probe: nothing drawn where %s should be\n", name);
      ++failures;
    }
  }

  XEvent close;
  std::memset(&close, 0, sizeof close);
  close.xclient.type = ClientMessage;
  close.xclient.window = *window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, *window, False, NoEventMask, &close);
  XFlush(display);
  XCloseDisplay(display);
  return failures == 0 ? 0 : 1;
}
