#include "app/status_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "core/text.h"
#include "platform/console.h"
#include "platform/signals.h"

namespace torvane {

namespace {

// Rewrites come at most this often, however fast the commands run.
constexpr long double kMinInterval = 0.25L;

// Whether a status line is on the terminal now, for emergencyClear().
std::atomic<bool> lineOnTerminal{false};

long double steadySeconds() {
  using namespace std::chrono;
  return duration<long double>(steady_clock::now().time_since_epoch()).count();
}

std::string twoDigits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Cuts text to `width` characters, so that the line never wraps: a wrapped
// line could not be rewritten in place.
std::string fitted(const std::string& text, size_t width) {
  return std::string(firstCharacters(text, static_cast<int64_t>(width)));
}

}  // namespace

std::string durationText(long double seconds) {
  const int64_t s = seconds > 0 ? static_cast<int64_t>(std::floor(seconds)) : 0;
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m " + twoDigits(s % 60) + "s";
  return std::to_string(s / 3600) + "h " + twoDigits(s / 60 % 60) + "m";
}

std::string statusText(const SweepPosition& p) {
  std::string label;
  for (char c : p.label) {
    const auto u = static_cast<unsigned char>(c);
    label += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  std::string text = "torvane: block " + std::to_string(p.blockBytes / 1024) + "K (" +
                     std::to_string(p.blockIndex + 1);
  if (p.blockCount >= 0) text += "/" + std::to_string(p.blockCount);
  text += "), command " + std::to_string(p.command + 1) + "/" + std::to_string(p.commandCount);
  if (!label.empty()) text += " " + label;
  if (p.run < p.warmup)
    text += ", warm-up " + std::to_string(p.run + 1) + "/" + std::to_string(p.warmup);
  else if (p.runsOn && p.run - p.warmup >= p.runs)
    text += ", run " + std::to_string(p.run - p.warmup + 1);
  else if (p.runs > 1 || p.warmup > 0 || p.runsOn)
    text += ", run " + std::to_string(p.run - p.warmup + 1) + "/" + std::to_string(p.runs);
  text += ", " + durationText(p.elapsedSeconds) + " elapsed";
  if (p.secondsLeft) {
    // An estimate is rough: whole minutes once it is a minute or more.
    long double left = *p.secondsLeft;
    if (left >= 60) left = std::ceil(left / 60) * 60;
    const int64_t whole = static_cast<int64_t>(std::ceil(left));
    std::string shown = durationText(static_cast<long double>(whole));
    if (whole >= 60 && whole < 3600) shown = std::to_string(whole / 60) + "m";
    text += ", ~" + shown + " left";
  }
  return text;
}

void SweepEstimate::runStarted(int64_t blockIndex, int64_t blockBytes, long double now) {
  if (blockIndex < seen_) return;
  if (seen_ > 0) {  // the one before is done
    const long double x = current_.blockBytes, y = now - current_.at;
    n_ += 1, sx_ += x, sy_ += y, sxx_ += x * x, sxy_ += x * y;
  }
  if (seen_ == 0) firstBytes_ = blockBytes;
  if (seen_ == 1) secondBytes_ = blockBytes;
  current_ = {blockBytes, now};
  ++seen_;
}

std::optional<long double> SweepEstimate::secondsLeft(int64_t blockCount, long double now) const {
  const int64_t seen = seen_;
  if (blockCount < 0 || seen < 2) return std::nullopt;

  // Least squares over the finished block sizes: time = a + b * size.
  const long double n = n_, sx = sx_, sy = sy_, sxx = sxx_, sxy = sxy_;
  long double a = sy / n, b = 0;
  const long double spread = n * sxx - sx * sx;
  if (spread > 0) {
    b = (n * sxy - sx * sy) / spread;
    a = (sy - b * sx) / n;
  }
  if (b < 0) {  // times that fall with size: take their mean
    b = 0;
    a = sy / n;
  } else if (a < 0) {  // no start-up cost to see: time in proportion to size
    a = 0;
    b = sxx > 0 ? sxy / sxx : 0;
  }
  auto blockTime = [&](long double bytes) { return a + b * bytes; };

  const BlockStart& current = current_;
  const long double step = static_cast<long double>(secondBytes_) - firstBytes_;
  const long double least = leastBlock_;
  long double left =
      std::max(0.0L, std::max(blockTime(current.blockBytes), least) - (now - current.at));
  const long double later = static_cast<long double>(blockCount - seen);  // sizes after this one
  if (later > 0 && least <= 0) {
    left += later * a + b * (later * current.blockBytes + step * later * (later + 1) / 2);
  } else if (later > 0) {
    // The i-th size after this one takes alpha + beta i by the fit, and the
    // least a block takes when that is less: the sizes on either side of
    // where the two cross are summed apart.
    const long double alpha = blockTime(current.blockBytes), beta = b * step;
    // Of i = lo..hi, the sum of alpha + beta i.
    const auto fitted = [&](long double lo, long double hi) {
      if (hi < lo) return 0.0L;
      const long double count = hi - lo + 1;
      return count * alpha + beta * (lo + hi) * count / 2;
    };
    if (beta == 0) {
      left += later * std::max(alpha, least);
    } else {
      const long double cross = (least - alpha) / beta;  // where alpha + beta i = least
      // The sizes at which the fit is the larger: from the crossing on when
      // the times grow, up to it when they fall.
      const long double lo = beta > 0 ? std::clamp(std::floor(cross) + 1, 1.0L, later + 1) : 1;
      const long double hi = beta > 0 ? later : std::clamp(std::floor(cross), 0.0L, later);
      const long double above = hi >= lo ? hi - lo + 1 : 0;
      left += fitted(lo, hi) + (later - above) * least;
    }
  }
  return std::max(0.0L, left);
}

StatusLine::StatusLine(std::FILE* err, bool isTerminal, Seconds clock, bool ticking)
    : err_(err), isTerminal_(isTerminal), clock_(clock ? std::move(clock) : Seconds(steadySeconds)),
      ticking_(ticking) {}

StatusLine::~StatusLine() {
  stopTicking();
  std::lock_guard<std::mutex> lock(mutex_);
  clearLine();
}

void StatusLine::sweepStarted(int64_t blockCount, int64_t commandCount, int64_t runs,
                              int64_t warmup) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sweeping_ = true;
    runSeen_ = false;
    sweepStart_ = clock_();
    position_ = SweepPosition{};
    position_.blockCount = blockCount;
    position_.commandCount = commandCount;
    position_.runs = runs;
    position_.warmup = warmup;
    estimate_.reset();
  }
  if (isTerminal_ && ticking_ && !ticker_.joinable()) {
    stopTicker_ = false;
    ticker_ = threadWithoutSignals([this] { tickLoop(); });
  }
}

void StatusLine::runsUntil(long double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  position_.runsOn = true;
  estimate_.setLeastBlockSeconds(seconds * static_cast<long double>(position_.commandCount));
}

void StatusLine::runStarted(int64_t blockBytes, int64_t blockIndex, int64_t command,
                            const std::string& label, int64_t run) {
  std::lock_guard<std::mutex> lock(mutex_);
  const long double now = clock_();
  estimate_.runStarted(blockIndex, blockBytes, now);
  position_.blockBytes = blockBytes;
  position_.blockIndex = blockIndex;
  position_.command = command;
  position_.label = label;
  position_.run = run;
  runSeen_ = true;
  show(false);
}

void StatusLine::sweepEnded() {
  stopTicking();
  std::lock_guard<std::mutex> lock(mutex_);
  sweeping_ = false;
  clearLine();
}

void StatusLine::message(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearLine();
  write(text + "\n");
  if (sweeping_) show(true);
}

void StatusLine::finalWait(bool waiting) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearLine();
  if (!waiting || !isTerminal_) return;
  write(std::string("\r") + kFinalWaitText + "\x1b[K");
  shown_ = true;
  lineOnTerminal = true;
}

void StatusLine::emergencyClear() {
  if (!lineOnTerminal.exchange(false)) return;
  static const char kClear[] = "\r\x1b[K";
  terminal::writeToStderrNow(std::string_view(kClear, sizeof kClear - 1));
}

void StatusLine::show(bool force) {
  if (!isTerminal_ || !sweeping_ || !runSeen_) return;
  const long double now = clock_();
  if (!force && now - lastWrite_ < kMinInterval) {
    // Written as soon as it is due, so that the line names the command
    // that is running, not the one before it.
    pending_ = true;
    wake_.notify_all();
    return;
  }
  pending_ = false;
  position_.elapsedSeconds = now - sweepStart_;
  position_.secondsLeft = estimate_.secondsLeft(position_.blockCount, now);
  const size_t width = terminal::columnsOf(err_);
  write("\r" + fitted(statusText(position_), width > 1 ? width - 1 : 1) + "\x1b[K");
  lastWrite_ = now;
  shown_ = true;
  lineOnTerminal = true;
}

void StatusLine::clearLine() {
  if (!shown_) return;
  write("\r\x1b[K");
  shown_ = false;
  lineOnTerminal = false;
}

void StatusLine::write(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), err_);
  std::fflush(err_);
}

void StatusLine::tickLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopTicker_) {
    long double wait = 1;
    if (pending_) wait = std::max(0.0L, lastWrite_ + kMinInterval - clock_());
    wake_.wait_for(lock, std::chrono::duration<long double>(wait));
    if (!stopTicker_) show(false);
  }
}

void StatusLine::stopTicking() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopTicker_ = true;
  }
  wake_.notify_all();
  ticker_.join();
}

}  // namespace torvane
