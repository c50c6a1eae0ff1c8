// Helpers for the tests that watch the program while it runs: the program
// started in the background with chosen standard streams and environment, a
// private X server (Xvfb), and a small X client (libX11, loaded at run time)
// that reads a window's pixels and asks a window to close, as a window
// manager's close button does.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define TORVANE_TEST_HAVE_X11_HEADERS 1
#endif

namespace torvane::testing {

inline void sleepSeconds(double s) {
  timespec ts{static_cast<time_t>(s), static_cast<long>((s - static_cast<time_t>(s)) * 1e9)};
  nanosleep(&ts, nullptr);
}

inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    std::string candidate = dirs.substr(from, to - from) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

// The output of a shell command line, e.g. an xdotool call.
inline std::string commandOutput(const std::string& line) {
  std::string out;
  if (FILE* p = popen(line.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// A program running in the background. Standard input is /dev/null, or with
// `terminalInput` a new pseudo-terminal that is the program's controlling
// terminal (the program leads a session of its own); standard output goes to
// `outPath`; standard error to `errFd` when given, else to `errPath`. Killed
// (its process group) if still running at the end.
class LiveProgram {
 public:
  struct Options {
    std::string outPath = "out.txt";
    std::string errPath = "err.txt";
    int errFd = -1;
    std::vector<std::string> set;    // NAME=VALUE
    std::vector<std::string> unset;  // names
    bool terminalInput = false;
  };

  LiveProgram(const std::string& program, const std::vector<std::string>& args, const Options& options) {
    std::string terminal;
    if (options.terminalInput) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) terminal = ptsname(master_);
    }
    ChildSetup setup;
    if (options.terminalInput) {
      // Opened after setsid(), the terminal becomes the session's own.
      setup.group = ChildSetup::Group::Session;
      setup.in.path = terminal;
    }
    setup.out.path = options.outPath;
    setup.err = options.errFd >= 0 ? ChildStream{options.errFd, ""} : ChildStream{-1, options.errPath};
    setup.environment = options.set;
    setup.unset = options.unset;
    pid_ = startChild(program, args, setup);
  }
  ~LiveProgram() {
    if (pid_ > 0 && !status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Types `keys` on the program's terminal (with terminalInput).
  void type(const std::string& keys) const {
    if (master_ >= 0) (void)!::write(master_, keys.data(), keys.size());
  }
  bool running() {
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = exitStatusOf(status);
      return false;
    }
    return true;
  }
  // The exit status, or nullopt when it is still running at the deadline.
  std::optional<int> waitForExit(double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    while (running() && monotonicSeconds() < deadline) sleepSeconds(0.02);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::optional<int> status_;
};

// Xvfb on a display number it chooses itself (-displayfd), so tests never
// meet another server.
class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    ChildSetup setup;
    setup.out.path = setup.err.path = "/dev/null";
    setup.group = ChildSetup::Group::Ours;
    setup.searchPath = true;
    setup.keep = {fds[1]};
    pid_ = startChild("Xvfb",
                      {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                       "-noreset"},
                      setup);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() { stop(SIGTERM); }
  // Ends the server; SIGKILL as a crash would, with no goodbye to clients.
  void stop(int signal) {
    if (pid_ > 0) {
      kill(pid_, signal);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  // ":N", or empty when the server did not come up.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// An RGB picture, 0xRRGGBB per pixel.
struct RgbImage {
  int64_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int64_t x, int64_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  bool operator==(const RgbImage&) const = default;
};

#ifdef TORVANE_TEST_HAVE_X11_HEADERS

// libX11 is loaded at run time: the tests need no X library at build time
// beyond its headers, and a machine without it skips these tests.
class XClient {
 public:
  explicit XClient(const std::string& display) {
    lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    bool ok = load(openDisplay_, "XOpenDisplay") && load(closeDisplay_, "XCloseDisplay") &&
              load(getImage_, "XGetImage") && load(internAtom_, "XInternAtom") &&
              load(sendEvent_, "XSendEvent") && load(flush_, "XFlush") &&
              load(getAttributes_, "XGetWindowAttributes") && load(sync_, "XSync") &&
              load(setErrorHandler_, "XSetErrorHandler");
    if (!ok) return;
    // A window that goes away while it is looked at is no reason to end
    // the test program, which is what the default handler would do.
    setErrorHandler_([](::Display*, XErrorEvent*) { return 0; });
    display_ = openDisplay_(display.c_str());
  }
  ~XClient() {
    disconnect();
    if (lib_) dlclose(lib_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool ok() const { return display_ != nullptr; }
  // Lets go of the server, e.g. before it is ended: Xlib ends a program
  // whose connection breaks.
  void disconnect() {
    if (display_) closeDisplay_(display_);
    display_ = nullptr;
  }

  // The window's pixels as the X server holds them.
  std::optional<RgbImage> grab(unsigned long window) {
    XWindowAttributes attributes;
    if (!getAttributes_(display_, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    XImage* image = getImage_(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    RgbImage rgb;
    rgb.width = attributes.width;
    rgb.height = attributes.height;
    rgb.pixels.resize(static_cast<size_t>(rgb.width * rgb.height));
    for (int64_t y = 0; y < rgb.height; ++y)
      for (int64_t x = 0; x < rgb.width; ++x)
        rgb.pixels[static_cast<size_t>(y * rgb.width + x)] =
            static_cast<uint32_t>(image->f.get_pixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
    image->f.destroy_image(image);
    return rgb;
  }

  // What a window manager sends when the close button is pressed.
  void requestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = internAtom_(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(internAtom_(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    sendEvent_(display_, window, False, NoEventMask, &event);
    sync_(display_, False);
  }

 private:
  template <typename F>
  bool load(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib_, name));
    return f != nullptr;
  }

  void* lib_ = nullptr;
  ::Display* display_ = nullptr;
  ::Display* (*openDisplay_)(const char*) = nullptr;
  int (*closeDisplay_)(::Display*) = nullptr;
  XImage* (*getImage_)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  Atom (*internAtom_)(::Display*, const char*, Bool) = nullptr;
  Status (*sendEvent_)(::Display*, ::Window, Bool, long, XEvent*) = nullptr;
  int (*flush_)(::Display*) = nullptr;
  Status (*getAttributes_)(::Display*, ::Window, XWindowAttributes*) = nullptr;
  int (*sync_)(::Display*, Bool) = nullptr;
  XErrorHandler (*setErrorHandler_)(XErrorHandler) = nullptr;
};

#endif

}  // namespace torvane::testing
