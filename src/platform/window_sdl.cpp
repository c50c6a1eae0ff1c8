#include "platform/window_sdl.h"

#include <algorithm>

namespace torvane {

int64_t windowScale(int64_t width, int64_t height) {
  return std::max<int64_t>(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

namespace {

// Printable characters and the keys that are one control byte.
std::string asciiKeyBytes(const WindowKey& k) {
  if (k.key == '\r' || k.key == '\t' || k.key == '\x1b' || k.key == '\b' || k.key == 0x7f)
    return std::string(1, static_cast<char>(k.key));
  if (k.key < 0x20 || k.key > 0x7e) return {};
  char c = static_cast<char>(k.key);
  if (k.ctrl) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
    if (c >= '@' && c <= '_') return std::string(1, static_cast<char>(c - '@'));
  }
  // The key code is the unshifted character; Shift gives the capital. The
  // shifted forms of the other keys depend on the layout and stay as they are.
  if (k.shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::string(1, c);
}

}  // namespace

}  // namespace torvane

#if TORVANE_HAVE_SDL2

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "raster/palette.h"
#include "platform/signals.h"

namespace torvane {

namespace {

std::string specialKeyBytes(int32_t key) {
  switch (key) {
    case SDLK_UP: return "\x1b[A";
    case SDLK_DOWN: return "\x1b[B";
    case SDLK_RIGHT: return "\x1b[C";
    case SDLK_LEFT: return "\x1b[D";
    case SDLK_HOME: return "\x1b[H";
    case SDLK_END: return "\x1b[F";
    case SDLK_INSERT: return "\x1b[2~";
    case SDLK_PAGEUP: return "\x1b[5~";
    case SDLK_PAGEDOWN: return "\x1b[6~";
    case SDLK_F1: return "\x1bOP";
    case SDLK_F2: return "\x1bOQ";
    case SDLK_F3: return "\x1bOR";
    case SDLK_F4: return "\x1bOS";
    case SDLK_F5: return "\x1b[15~";
    case SDLK_F6: return "\x1b[17~";
    case SDLK_F7: return "\x1b[18~";
    case SDLK_F8: return "\x1b[19~";
    case SDLK_F9: return "\x1b[20~";
    case SDLK_F10: return "\x1b[21~";
    case SDLK_F11: return "\x1b[23~";
    case SDLK_F12: return "\x1b[24~";
    case SDLK_KP_ENTER: return "\r";
    case SDLK_DELETE: return "\x1b[3~";
    default: return {};
  }
}

bool isModifier(int32_t key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string windowKeyBytes(const WindowKey& key) {
  if (isModifier(key.key)) return {};
  std::string bytes = specialKeyBytes(key.key);
  if (bytes.empty()) bytes = asciiKeyBytes(key);
  // A key without a terminal form is still a key, as an extended key is.
  if (bytes.empty()) bytes = std::string(1, '\0');
  return bytes;
}

namespace {

using Clock = std::chrono::steady_clock;
// At most 10 paints a second: a growing chart looks no different at more,
// and each paint with its turn of the loop costs the painter about 0.1 ms.
constexpr auto kFrameInterval = std::chrono::milliseconds(100);
constexpr size_t kPixelCount = static_cast<size_t>(kScreenWidth * kScreenHeight);

// The window library is loaded when a window is to open, not linked: linked
// in, it and the libraries it brings doubled the resident size of every run,
// with a display or without. Only its headers are needed to build.
#define TORVANE_SDL_FUNCTIONS(X)                                                                        \
  X(SetHint) X(Init) X(Quit) X(GetDisplayUsableBounds) X(CreateWindow) X(DestroyWindow)                \
  X(SetWindowMinimumSize) X(StopTextInput) X(GetWindowWMInfo) X(PumpEvents) X(PeepEvents) X(GetWindowSurface)        \
  X(UpdateWindowSurfaceRects) X(CreateRGBSurfaceWithFormat) X(FreeSurface) X(LockSurface)             \
  X(UnlockSurface) X(UpperBlit) X(MapRGB) X(SetWindowTitle)

struct SdlLibrary {
#define TORVANE_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  TORVANE_SDL_FUNCTIONS(TORVANE_SDL_POINTER)
#undef TORVANE_SDL_POINTER
};

// Filled once, before the first window's thread starts, and never changed.
SdlLibrary sdl;

// Whether the library is there, with every function the window uses. It
// stays loaded for the program's life.
bool loadSdl() {
  static const bool loaded = [] {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool all = true;
#define TORVANE_SDL_LOAD(name)                                                   \
  sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)); \
  all = all && sdl.name != nullptr;
    TORVANE_SDL_FUNCTIONS(TORVANE_SDL_LOAD)
#undef TORVANE_SDL_LOAD
    return all;
  }();
  return loaded;
}

// The video driver for the display the session names, or none: without one
// the program is headless, and SDL must not fall back on taking over the
// console (kmsdrm) or on a driver that shows nothing.
const char* videoDriver() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (chosen && *chosen) return chosen;
  const char* x11 = std::getenv("DISPLAY");
  if (x11 && *x11) return "x11";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return "wayland";
  return nullptr;
}

// Set once the connection to the display is broken: the window's thread
// leaves its loop, and the program goes on headless and opens no window
// again.
std::atomic<bool> displayLost{false};

#if defined(SDL_VIDEO_DRIVER_X11)
// Called by Xlib in place of its own exit(1). The sweep and its picture live
// in the program's own memory and go on without the window.
void onDisplayLost(::Display*, void*) { displayLost = true; }

// Xlib's handler of a broken connection exits; one that returns hands over
// to the connection's exit handler.
int onBrokenConnection(::Display*) { return 0; }

// Keeps the program up when the X server goes away, and returns the
// connection's descriptor to wait on (-1: none). XSetIOErrorExitHandler came
// with libX11 1.7, which SDL has loaded already; with an older one Xlib
// keeps its exit.
int watchDisplay(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdl.GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    // Spelled out: headers older than the library may lack the type.
    using ExitHandler = void (*)(::Display*, void*);
    using SetExitHandler = void (*)(::Display*, ExitHandler, void*);
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    auto setExitHandler = reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"));
    if (setExitHandler && setHandler) {
      setExitHandler(info.info.x11.display, &onDisplayLost, nullptr);
      setHandler(&onBrokenConnection);
    }
    dlclose(x11);
  }
  return ConnectionNumber(info.info.x11.display);
}
#else
int watchDisplay(SDL_Window*) { return -1; }
#endif

class SdlWindow : public Window, public ScreenObserver {
 public:
  SdlWindow(FrameBuffer& screen, TerminalKeyboard* keyboard) : screen_(screen), keyboard_(keyboard) {}
  ~SdlWindow() override {
    close();
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
  }

  // Starts the window's thread and waits until the window is up or has
  // failed to come up.
  bool open(const char* driver);
  void close() override;
  void setTitle(const std::string& title) override;
  void screenChanged() override;

 private:
  enum class State { starting, open, failed, ended };

  // Wakes the window's thread from its wait: a repaint or the end asked for.
  void wake();
  // Copies the area from the screen into the snapshot and asks for a repaint.
  void share(const ScreenArea& area);

  void run(std::string driver);
  bool createWindow(const std::string& driver);
  void eventLoop();
  // Returns false when the window is to go away.
  bool handle(const SDL_Event& event, bool& dirty);
  void paint();
  // Draws the window rectangle `area` from painting_, each screen pixel a
  // square of `scale`, the screen's top-left corner at (left, top).
  void draw(SDL_Surface* target, const SDL_Rect& area, int64_t scale, int64_t left, int64_t top,
            const std::array<uint32_t, 16>& colours);
  void shutDown();

  FrameBuffer& screen_;
  TerminalKeyboard* keyboard_;
  std::thread thread_;

  std::mutex mutex_;  // guards everything below up to the window's own state
  std::condition_variable stateChanged_;
  State state_ = State::starting;
  bool accepting_ = false;      // the thread takes repaints
  bool repaintAsked_ = false;   // the snapshot changed since the last paint
  bool endAsked_ = false;
  bool shownOnce_ = false;      // the window has been on the screen and painted
  bool framePending_ = false;   // the thread sleeps out its frame and looks again at its end
  std::optional<std::string> titleAsked_;  // a new title, not yet set
  std::vector<uint8_t> snapshot_ = std::vector<uint8_t>(kPixelCount);
  ScreenAreas unpainted_;       // what changed in the snapshot since the last paint

  // The window thread's own.
  SDL_Window* window_ = nullptr;
  int wakeRead_ = -1, wakeWrite_ = -1;  // a pipe: a byte wakes the thread
  int displayFd_ = -1;                   // the display connection's, when known
  std::vector<uint8_t> painting_ = std::vector<uint8_t>(kPixelCount);  // the snapshot at the last paint
  int shownWidth_ = 0, shownHeight_ = 0;
  bool wholeWindow_ = true;  // the next paint draws all of the window
  bool exposed_ = false;     // the server has shown the window
  std::vector<uint32_t> scaledRow_;
  std::vector<SDL_Rect> sent_;  // the window rectangles of a paint
  SDL_Surface* staging_ = nullptr;
};

bool SdlWindow::open(const char* driver) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Ctrl-C and the child's end belong to the main thread, also for any
  // thread SDL starts from this one.
  thread_ = threadWithoutSignals([this, name = std::string(driver)] { run(name); });

  std::unique_lock<std::mutex> lock(mutex_);
  stateChanged_.wait(lock, [this] { return state_ != State::starting; });
  if (state_ == State::failed) {
    lock.unlock();
    thread_.join();
    return false;
  }
  lock.unlock();
  screen_.setObserver(this);
  share(kWholeScreen);
  // The first picture, with all the server's work of showing a new window,
  // is done before the program goes on to draw and to time its commands.
  lock.lock();
  stateChanged_.wait_for(lock, std::chrono::seconds(1), [this] { return shownOnce_ || state_ != State::open; });
  return true;
}

void SdlWindow::close() {
  if (!thread_.joinable()) return;
  screen_.setObserver(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    endAsked_ = true;
  }
  wake();
  thread_.join();
}

// The window is the window thread's: the title is set there.
void SdlWindow::setTitle(const std::string& title) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    titleAsked_ = title;
  }
  wake();
}

// The main thread wakes the window's thread through a pipe of its own, not
// through SDL: SDL's way writes to a second connection to the server, which
// would end the program if the server had gone.
void SdlWindow::wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] ssize_t written = write(wakeWrite_, &byte, 1);
}

// Copies `area` of the two screens from one to the other. A narrow area (a
// vertical line) goes column by column: a call of memcpy for each of its
// rows would cost more than the bytes.
void copyArea(const uint8_t* from, uint8_t* to, const ScreenArea& area) {
  const size_t width = static_cast<size_t>(area.right - area.left + 1);
  if (width <= 8) {
    for (int64_t x = area.left; x <= area.right; ++x)
      for (int64_t y = area.top; y <= area.bottom; ++y) to[y * kScreenWidth + x] = from[y * kScreenWidth + x];
    return;
  }
  for (int64_t y = area.top; y <= area.bottom; ++y) {
    const size_t at = static_cast<size_t>(y * kScreenWidth + area.left);
    std::memcpy(to + at, from + at, width);
  }
}

// On the main thread, after every drawing operation: only what it changed
// is copied. The copy is what makes the window's view of the screen
// race-free: the frame buffer itself is only ever touched by the thread
// that draws on it.
void SdlWindow::screenChanged() { share(screen_.changedArea()); }

void SdlWindow::share(const ScreenArea& area) {
  if (area.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepting_) return;
  copyArea(screen_.pixels().data(), snapshot_.data(), area);
  unpainted_.add(area);
  if (repaintAsked_) return;
  repaintAsked_ = true;
  if (!framePending_) wake();
}

void SdlWindow::run(std::string driver) {
  // Painting gives way to the commands being measured when the processors
  // are busy.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  const bool up = createWindow(driver);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = up ? State::open : State::failed;
    accepting_ = up;
  }
  stateChanged_.notify_all();
  if (!up) return;
  if (keyboard_) keyboard_->setWindowOpen(true);
  eventLoop();
  shutDown();
}

bool SdlWindow::createWindow(const std::string& driver) {
  // SDL would otherwise turn Ctrl-C into a quit event of its own and keep
  // the screen saver away.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl.SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
  // The window's pixels go straight to the server (shared memory where it
  // can): an OpenGL texture would start a software renderer's many threads
  // for a picture that changes a few times a second.
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The window takes keys, never text, so the compose table that the input
  // method of a UTF-8 locale reads and parses at the start (two thirds of
  // the start, 8 ms) is left out, unless the user named one. The variable
  // is there for the start alone: the main thread waits for it, and the
  // steps' environment was taken before.
  const bool composeNamed = std::getenv("XCOMPOSEFILE") != nullptr;
  if (!composeNamed) setenv("XCOMPOSEFILE", "/dev/null", 1);
  const bool initialised = sdl.Init(SDL_INIT_VIDEO) == 0;
  if (!composeNamed) unsetenv("XCOMPOSEFILE");
  if (!initialised) return false;

  // As large as fits the desktop's usable area, in whole steps.
  int64_t scale = 1;
  SDL_Rect usable;
  if (sdl.GetDisplayUsableBounds(0, &usable) == 0) scale = windowScale(usable.w, usable.h);
  window_ = sdl.CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             static_cast<int>(kScreenWidth * scale), static_cast<int>(kScreenHeight * scale),
                             SDL_WINDOW_RESIZABLE);
  if (!window_) {
    sdl.Quit();
    return false;
  }
  sdl.SetWindowMinimumSize(window_, static_cast<int>(kScreenWidth), static_cast<int>(kScreenHeight));
  sdl.StopTextInput();
  displayFd_ = watchDisplay(window_);
  return true;
}

// Takes the window's events, then sleeps until something happens: the
// server sends more, or the main thread asks for a repaint or the end. A
// repaint comes at most once a frame; one asked for sooner waits out the
// rest of the frame, and all that come in the meantime are painted
// together. After a paint the thread sleeps out the rest of its frame
// whatever comes: drawing meanwhile wakes nobody, and the next paint finds
// it at the frame's end. Every wake-up costs the painter a switch, which on
// a guest whose idle processors halt costs more than the paint. Without a
// connection to wait on (a display other than X) the sleep ends every 50 ms
// to take the events.
void SdlWindow::eventLoop() {
  constexpr int kEventsWithoutConnectionMs = 50;
  bool dirty = true;
  Clock::time_point lastPaint = Clock::now() - kFrameInterval;
  for (;;) {
    // The display's queue is read once a turn, then SDL's emptied: polling
    // for each event would read from the connection again every time.
    if (!displayLost) sdl.PumpEvents();
    SDL_Event event;
    while (!displayLost && sdl.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
      if (!handle(event, dirty)) return;
    if (displayLost) return;
    std::optional<std::string> title;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (endAsked_) return;
      // The request stands until the paint takes the snapshot: drawing in
      // the meantime needs no further wake-up.
      if (repaintAsked_) dirty = true;
      title.swap(titleAsked_);
      framePending_ = !dirty && Clock::now() < lastPaint + kFrameInterval;
    }
    if (title) sdl.SetWindowTitle(window_, title->c_str());
    int timeout = displayFd_ >= 0 ? -1 : kEventsWithoutConnectionMs;
    if (dirty || framePending_) {
      const auto wait = lastPaint + kFrameInterval - Clock::now();
      if (wait <= Clock::duration::zero()) {
        if (!dirty) continue;  // the frame is over, with nothing to paint
        paint();
        lastPaint = Clock::now();
        dirty = false;
        if (exposed_ && !shownOnce_) {
          std::lock_guard<std::mutex> lock(mutex_);
          shownOnce_ = true;
          stateChanged_.notify_all();
        }
        continue;
      }
      const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd waitOn[2] = {{wakeRead_, POLLIN, 0}, {displayFd_, POLLIN, 0}};
    poll(waitOn, displayFd_ >= 0 ? 2 : 1, timeout);
    char drained[64];
    while (read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
}

bool SdlWindow::handle(const SDL_Event& event, bool& dirty) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // Closing the window is a key: the sweep ends as it would on one.
          if (keyboard_) keyboard_->pushWindowClose();
          return false;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          dirty = true;
          wholeWindow_ = true;
          exposed_ = true;
          break;
        default:
          break;
      }
      return true;
    case SDL_QUIT:  // the last window is going: the close event came first
      return true;
    case SDL_KEYDOWN: {
      WindowKey key;
      key.key = event.key.keysym.sym;
      key.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
      key.ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      std::string bytes = windowKeyBytes(key);
      if (!bytes.empty() && keyboard_) keyboard_->pushWindowKey(std::move(bytes));
      return true;
    }
    default:
      return true;
  }
}

// Each screen pixel becomes a square of scale x scale window pixels, the
// picture centred, black around it. Only the parts of the screen that
// changed since the last paint are drawn and sent to the server (a run adds
// a point to each curve, far apart: each is its own few pixels), so that
// painting while the next command runs stays small; a new window size, or
// the server losing the window's contents, paints all.
void SdlWindow::paint() {
  // The changed rectangles, in screen pixels: what the main thread has
  // shared since the last paint, which brings painting_ up to date.
  ScreenAreas changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed = unpainted_;
    unpainted_.clear();
    repaintAsked_ = false;
    for (const ScreenArea& area : changed) copyArea(snapshot_.data(), painting_.data(), area);
  }
  // A paint that cannot be done leaves the next one to paint all.
  SDL_Surface* surface = sdl.GetWindowSurface(window_);
  if (!surface) {
    wholeWindow_ = true;
    return;
  }
  if (surface->w != shownWidth_ || surface->h != shownHeight_) wholeWindow_ = true;
  if (!wholeWindow_ && changed.empty()) return;

  // Pixels are written as 32-bit values; another depth goes through a
  // staging surface that SDL converts exactly.
  SDL_Surface* target = surface;
  if (surface->format->BytesPerPixel != 4) {
    if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
      sdl.FreeSurface(staging_);
      staging_ = sdl.CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
      if (!staging_) {
        wholeWindow_ = true;
        return;
      }
    }
    target = staging_;
  }
  std::array<uint32_t, 16> colours;
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = sdl.MapRGB(target->format, kPalette[i].red, kPalette[i].green, kPalette[i].blue);

  const int64_t w = target->w, h = target->h;
  const int64_t scale = windowScale(w, h);
  const int64_t left = (w - kScreenWidth * scale) / 2, top = (h - kScreenHeight * scale) / 2;
  // The window rectangles to draw: all of the window, or the changed screen
  // pixels' squares.
  sent_.clear();
  if (wholeWindow_) {
    sent_.push_back(SDL_Rect{0, 0, static_cast<int>(w), static_cast<int>(h)});
  } else {
    for (const ScreenArea& a : changed) {
      const int64_t ax = std::max<int64_t>(0, left + a.left * scale), bx = std::min(w, left + (a.right + 1) * scale);
      const int64_t ay = std::max<int64_t>(0, top + a.top * scale), by = std::min(h, top + (a.bottom + 1) * scale);
      if (ax < bx && ay < by)
        sent_.push_back(SDL_Rect{static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx - ax),
                                 static_cast<int>(by - ay)});
    }
    if (sent_.empty()) return;
  }

  if (SDL_MUSTLOCK(target)) sdl.LockSurface(target);
  scaledRow_.resize(static_cast<size_t>(w));
  for (const SDL_Rect& area : sent_) draw(target, area, scale, left, top, colours);
  if (SDL_MUSTLOCK(target)) sdl.UnlockSurface(target);
  if (target != surface) {
    for (const SDL_Rect& area : sent_) {
      SDL_Rect from = area, to = area;
      sdl.UpperBlit(target, &from, surface, &to);
    }
  }
  sdl.UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size()));
  shownWidth_ = static_cast<int>(w);
  shownHeight_ = static_cast<int>(h);
  wholeWindow_ = false;
}

void SdlWindow::draw(SDL_Surface* target, const SDL_Rect& area, int64_t scale, int64_t left, int64_t top,
                     const std::array<uint32_t, 16>& colours) {
  auto* base = static_cast<uint8_t*>(target->pixels);
  const uint32_t black = colours[0];
  int64_t rowOfScaled = -1;  // the screen row scaledRow_ holds
  for (int64_t wy = area.y; wy < area.y + area.h; ++wy) {
    auto* row = reinterpret_cast<uint32_t*>(base + wy * target->pitch) + area.x;
    const int64_t sy = wy - top;
    if (sy < 0 || sy >= kScreenHeight * scale) {
      std::fill(row, row + area.w, black);
      continue;
    }
    if (sy / scale != rowOfScaled) {
      rowOfScaled = sy / scale;
      const uint8_t* source = &painting_[static_cast<size_t>(rowOfScaled * kScreenWidth)];
      // Black left of the picture, each screen pixel `scale` times, black
      // right of it: one division for the row, none for each pixel.
      const int64_t end = area.x + area.w, pictureEnd = std::min(end, left + kScreenWidth * scale);
      int64_t wx = area.x;
      for (; wx < end && wx < left; ++wx) scaledRow_[static_cast<size_t>(wx)] = black;
      if (wx < pictureEnd) {
        int64_t sx = (wx - left) / scale, within = (wx - left) % scale;
        uint32_t colour = colours[source[sx] & 0x0F];
        for (; wx < pictureEnd; ++wx) {
          scaledRow_[static_cast<size_t>(wx)] = colour;
          if (++within == scale) {
            within = 0;
            if (++sx < kScreenWidth) colour = colours[source[sx] & 0x0F];
          }
        }
      }
      for (; wx < end; ++wx) scaledRow_[static_cast<size_t>(wx)] = black;
    }
    std::memcpy(row, &scaledRow_[static_cast<size_t>(area.x)], static_cast<size_t>(area.w) * 4);
  }
}

void SdlWindow::shutDown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    state_ = State::ended;
  }
  stateChanged_.notify_all();
  if (keyboard_) keyboard_->setWindowOpen(false);
  sdl.FreeSurface(staging_);
  staging_ = nullptr;
  // With the server gone SDL's way out would write to it and so end the
  // program; what it holds is left for the process's end.
  if (displayLost) return;
  sdl.DestroyWindow(window_);
  window_ = nullptr;
  sdl.Quit();
}

}  // namespace

Window* openLiveWindow(FrameBuffer& screen, void* keyboardContext) {
  const char* driver = videoDriver();
  if (!driver || displayLost || !loadSdl()) return nullptr;
  auto* window = new SdlWindow(screen, static_cast<TerminalKeyboard*>(keyboardContext));
  if (!window->open(driver)) {
    delete window;
    return nullptr;
  }
  return window;
}

}  // namespace torvane

#else  // built without SDL2: always headless

namespace torvane {

std::string windowKeyBytes(const WindowKey& key) {
  std::string bytes = asciiKeyBytes(key);
  return bytes.empty() ? std::string(1, '\0') : bytes;
}

Window* openLiveWindow(FrameBuffer&, void*) { return nullptr; }

}  // namespace torvane

#endif
