// The keyboard interface: keys taken one at a time without waiting, from
// the terminal or the live window (platform/console.h has the real one).
#pragma once

#include <optional>
#include <string>

namespace torvane {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One pending key (what one press sends: a byte, a whole escape sequence,
  // a whole UTF-8 character; see core/key_sequence.h), or nothing. It does
  // not wait for a key, only, briefly, for the rest of one cut short.
  virtual std::optional<std::string> poll() = 0;
  // Whether a key can ever come (a terminal, or a window is open).
  virtual bool present() = 0;
  // Whether the key the last poll() took was the window being closed.
  virtual bool lastKeyClosedWindow() { return false; }
  // Throws away what was typed so far and not yet taken, so that only keys
  // typed from now on count; typed-ahead input is kept while the program is
  // in the background, where it is the shell's.
  virtual void discardWaiting() {}
};

}  // namespace torvane
