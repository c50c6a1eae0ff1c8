#include "config/strip.h"

#include <fstream>

#include "platform/files.h"

namespace torvane {

namespace {

// The test specification and the seven settings lines come before the
// command lines.
constexpr int64_t kHeadLines = 8;

}  // namespace

int64_t stripConfiguration(const std::string& configName) {
  int64_t keptLineCount = 0;
  TextReader config(configName);
  TextWriter stripped(kStrippedName);
  while (!config.atEnd()) {
    std::string line = config.readLine();
    // Only the space character is indentation: a tab keeps the line as it is,
    // so a tab-indented "#" is not a comment.
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    std::string_view kept = std::string_view(line).substr(start);
    if (kept.front() == '#') continue;
    stripped.write(kept);
    stripped.lineEnd();
    // Label lines belong to the command line above them and take no place in
    // the count.
    if (kept.front() != '>') ++keptLineCount;
  }
  stripped.write(kEndLine);
  stripped.lineEnd();
  stripped.close();
  config.close();
  return keptLineCount - kHeadLines;
}

bool hasLfOnlyLineEnds(const std::string& configName) {
  std::ifstream in(resolvePath(configName), std::ios::binary);
  char head[65536];
  in.read(head, sizeof head);
  const std::string_view text(head, static_cast<size_t>(in.gcount()));
  return text.find('\n') != std::string_view::npos && text.find('\r') == std::string_view::npos;
}

}  // namespace torvane
