#pragma once
// Real input for tests of real windows: key presses, typed text and mouse clicks sent through the
// X server's XTEST extension, so that they reach the window the way a person's keyboard and mouse
// would (focus, input methods and the toolkit's event handling included). X11 only (Xvfb in CI).

#include <memory>
#include <string>
#include <string_view>

namespace shell::testing {

class X11Input {
 public:
  // Null when no display can be opened or the server lacks XTEST.
  static std::unique_ptr<X11Input> open();
  ~X11Input();
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  // Presses and releases the key of `keysym` ("Return", "Up", "Escape", "a"), with Shift and/or
  // Control held when asked; false when the keyboard has no key for it.
  bool key(std::string_view keysym, bool shift = false, bool control = false);
  // Types printable ASCII text key by key (Shift where the character needs it); false at the
  // first character the keyboard cannot produce.
  bool type(std::string_view text);
  // Moves the pointer to the root-window position and clicks the left button.
  void click(int root_x, int root_y);
  // The same with the right button (a context menu).
  void right_click(int root_x, int root_y);
  // Moves the pointer to the root-window position and presses the left button, which stays down
  // until `release`.
  void press(int root_x, int root_y);
  // Releases the left button where the pointer is.
  void release();
  // Presses the left button at one root-window position, moves in `steps` steps to the other
  // and releases it there.
  void drag(int from_x, int from_y, int to_x, int to_y, int steps = 8);
  // Moves the pointer to the root-window position.
  void move(int root_x, int root_y);
  // Moves the pointer there and turns the wheel `notches` notches: down (the page goes up) for a
  // positive count, up for a negative one.
  void scroll(int root_x, int root_y, int notches);
  // Waits until the server has handled every event sent so far.
  void sync();

 private:
  explicit X11Input(void* display);
  void* display_;
};

}  // namespace shell::testing
