// ImageMagick as an independent reader of the pictures the program writes.
#pragma once

#include <cstdio>
#include <string>

namespace torvane::testing {

// ImageMagick's converter, when one that really decodes is installed; empty
// otherwise.
inline std::string imageMagick() {
  for (const char* candidate : {"magick", "/usr/bin/convert"}) {
    const std::string probe = std::string(candidate) + " -version 2>/dev/null";
    if (FILE* p = popen(probe.c_str(), "r")) {
      char line[256] = {};
      const bool real = fgets(line, sizeof line, p) && std::string(line).find("ImageMagick") != std::string::npos;
      pclose(p);
      if (real) return candidate;
    }
  }
  return "";
}

// The pixels of a picture as `convert` decodes them, 8-bit RGB; empty when
// it cannot.
inline std::string decodedRgb(const std::string& convert, const std::string& file) {
  std::string bytes;
  if (FILE* p = popen((convert + " " + file + " -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) bytes.append(buffer, n);
    pclose(p);
  }
  return bytes;
}

}  // namespace torvane::testing
