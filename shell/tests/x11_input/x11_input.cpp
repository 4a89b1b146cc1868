/*
 * Turns keys, text and pointer actions into XTEST requests on a display connection of its own,
 * separate from the toolkit's. Text is split into characters, each mapped to a keysym and a Shift
 * state and then sent through the same path as a named key. The sending methods end by flushing,
 * which hands the requests to the server without waiting for it; a caller that needs them
 * processed calls sync() afterwards. Button state lives in the server, so a press() has to be
 * paired with a release().
 */
#include "x11_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

namespace shell::testing {
namespace {

// The header keeps the display as void*, so including it does not bring in Xlib's macros.
Display* as_display(void* d) {
  return static_cast<Display*>(d);
}

// The keysym of one printable ASCII character, with whether Shift produces it on a US layout
// (the layout Xvfb starts with).
bool ascii_keysym(char c, KeySym& sym, bool& shift) {
  // The two strings run in parallel: '(' is at index 9 in the first, and index 9 of the second is
  // '9', the key to press with Shift.
  static constexpr std::string_view kShifted = "~!@#$%^&*()_+{}|:\"<>?";
  static constexpr std::string_view kUnshifted = "`1234567890-=[]\\;',./";
  shift = false;
  if (c == ' ') {
    sym = XK_space;
  } else if (c >= 'a' && c <= 'z') {
    sym = XK_a + (c - 'a');
  } else if (c >= 'A' && c <= 'Z') {
    // A capital uses the lowercase keysym plus Shift: 'H' gives XK_a + 7, which is XK_h.
    sym = XK_a + (c - 'A');
    shift = true;
  } else if (c >= '0' && c <= '9') {
    sym = XK_0 + (c - '0');
  } else if (auto at = kShifted.find(c); at != std::string_view::npos) {
    // Keysyms of printable ASCII characters equal their character codes, so a cast is enough.
    sym = static_cast<KeySym>(static_cast<unsigned char>(kUnshifted[at]));
    shift = true;
  } else if (kUnshifted.find(c) != std::string_view::npos) {
    sym = static_cast<KeySym>(static_cast<unsigned char>(c));
  } else {
    return false;
  }
  return true;
}

// Moves the pointer to the root-window position and clicks `button` there.
void click_button(Display* d, unsigned button, int root_x, int root_y) {
  // The motion goes first because button events take effect where the pointer is. Screen -1 means
  // the one the pointer is on.
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XFlush(d);
}

}  // namespace

std::unique_ptr<X11Input> X11Input::open() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::unique_ptr<X11Input>(new X11Input(d));
}

// Takes over the connection that open() made; the destructor closes it.
X11Input::X11Input(void* display) : display_(display) {}

X11Input::~X11Input() {
  XCloseDisplay(as_display(display_));
}

bool X11Input::key(std::string_view keysym, bool shift, bool control) {
  Display* d = as_display(display_);
  KeySym sym = XStringToKeysym(std::string(keysym).c_str());
  // Both lookups come before the first event, so a false return leaves no key held down.
  if (sym == NoSymbol) return false;
  KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return false;
  KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  KeyCode control_code = XKeysymToKeycode(d, XK_Control_L);
  // Modifiers go down before the key and come up after it, in reverse order; otherwise the key
  // would arrive without them, or they would stay held for later input.
  if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  if (control) XTestFakeKeyEvent(d, control_code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(d, control_code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  XFlush(d);
  return true;
}

// Characters before the failing one have already been sent when this returns false. Empty text
// succeeds.
bool X11Input::type(std::string_view text) {
  for (char c : text) {
    KeySym sym = 0;
    bool shift = false;
    if (!ascii_keysym(c, sym, shift)) return false;
    const char* name = XKeysymToString(sym);
    if (!name || !key(name, shift)) return false;
  }
  return true;
}

void X11Input::click(int root_x, int root_y) {
  click_button(as_display(display_), 1, root_x, root_y);
}

void X11Input::right_click(int root_x, int root_y) {
  click_button(as_display(display_), 3, root_x, root_y);
}

void X11Input::press(int root_x, int root_y) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
}

void X11Input::release() {
  Display* d = as_display(display_);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
}

void X11Input::drag(int from_x, int from_y, int to_x, int to_y, int steps) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, from_x, from_y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: from 10 to 50 in
    // 8 steps gives 15, 20 and so on to 50. The final argument delays each event by 10 ms, so the
    // moves are spread over time.
    XTestFakeMotionEvent(d, -1, from_x + (to_x - from_x) * i / steps,
                         from_y + (to_y - from_y) * i / steps, 10);
  }
  XTestFakeButtonEvent(d, 1, False, 10);
  XFlush(d);
}

void X11Input::move(int root_x, int root_y) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  XFlush(d);
}

void X11Input::scroll(int root_x, int root_y, int notches) {
  Display* d = as_display(display_);
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release per notch:
  // -3 clicks button 4 three times, and 0 only moves the pointer.
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  XFlush(d);
}

void X11Input::sync() {
  // False keeps events already queued on this connection. The wait covers the server, not the
  // window's own handling of the input.
  XSync(as_display(display_), False);
}

}  // namespace shell::testing
