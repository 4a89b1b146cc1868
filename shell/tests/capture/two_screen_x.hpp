#pragma once
// An X server of a test's own with two screens of different sizes (800 x 600 and 640 x 480),
// a known pattern painted on each root window, and PNG decoding to compare captures with it.
// Include after the shell's headers: Xlib's macros clash with their names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace shell::testing {

struct ScreenSize {
  int width;
  int height;
};
constexpr ScreenSize kScreens[] = {{800, 600}, {640, 480}};

// The pattern of screen `s` at (x, y), as 0xRRGGBB: distinct per pixel row and column and per
// screen, so that a shifted, scaled or swapped image cannot match.
inline std::uint32_t pattern(int s, int x, int y) {
  const std::uint32_t r = static_cast<std::uint32_t>(x) & 0xff;
  const std::uint32_t g = static_cast<std::uint32_t>(y) & 0xff;
  const std::uint32_t b = (s == 0 ? 0x40u : 0xc0u) ^ (static_cast<std::uint32_t>(x / 256 + 4 * (y / 256)) & 0x3f);
  return (r << 16) | (g << 8) | b;
}

// An X server on a display number of its own between :80 and :89; stopped with the fixture.
class TwoScreenServer {
 public:
  bool start() {
    for (int n = 84; n <= 89; ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      display_ = ":" + std::to_string(n);
      pid_ = fork();
      if (pid_ == 0) {
        execlp("Xvfb", "Xvfb", display_.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24",
               "-screen", "1", "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (Display* d = XOpenDisplay(display_.c_str())) {
          XCloseDisplay(d);
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      stop();
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~TwoScreenServer() { stop(); }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  pid_t pid_ = -1;
};

// Paints the pattern of each screen onto its root window.
inline bool paint_patterns(const std::string& display_name) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d || ScreenCount(d) != 2) return false;
  for (int s = 0; s < 2; ++s) {
    const auto [w, h] = kScreens[s];
    auto* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
    XImage* image = XCreateImage(d, DefaultVisual(d, s), 24, ZPixmap, 0, data,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) XPutPixel(image, x, y, pattern(s, x, y));
    }
    // As the root window's background, so that the server paints it again wherever a window
    // goes away.
    ::Window root = RootWindow(d, s);
    Pixmap pixmap = XCreatePixmap(d, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  static_cast<unsigned>(DefaultDepth(d, s)));
    XPutImage(d, pixmap, DefaultGC(d, s), image, 0, 0, 0, 0, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XFreePixmap(d, pixmap);
    XDestroyImage(image);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  std::string error;
};

inline Decoded decode_png(const std::vector<std::uint8_t>& png) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->at, length, out);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  Decoded out;
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    out.error = cairo_status_to_string(cairo_surface_status(s));
  } else {
    out.width = cairo_image_surface_get_width(s);
    out.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* rows = cairo_image_surface_get_data(s);
    for (int y = 0; y < out.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(rows + y * stride);
      out.argb.insert(out.argb.end(), row, row + out.width);
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) out.error = "no alpha channel";
  }
  cairo_surface_destroy(s);
  return out;
}

// Where `image` differs from the pattern of screen `s` starting at (left, top): "" when it
// matches pixel for pixel, else the count and the first difference.
inline std::string pattern_mismatch(const Decoded& image, int s, int left = 0, int top = 0) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t want = 0xff000000u | pattern(s, left + x, top + y);
      const std::uint32_t got = image.argb[static_cast<std::size_t>(y * image.width + x)];
      if (got == want) continue;
      if (wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %d,%d: %08x, not %08x", x, y, got, want);
        first = text;
      }
    }
  }
  return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ; first " + first;
}

}  // namespace shell::testing
