#include "core/file_names.h"

#include <vector>

#include "core/text.h"

namespace torvane {
namespace {

std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = characterLength(text, i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// "*" any run of characters, "?" exactly one; the one-star backtrack is
// enough, as a later star can always absorb what an earlier one did not.
bool wildcardMatch(const std::vector<std::string>& mask, const std::vector<std::string>& name) {
  size_t m = 0, n = 0;
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == "*") {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == "?" || mask[m] == name[n])) {
      ++m, ++n;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == "*") ++m;
  return m == mask.size();
}

}  // namespace

bool isMask(std::string_view nameOrMask) {
  return nameOrMask.find_first_of("?*") != std::string_view::npos;
}

std::string directoryPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Like "*.*", a mask ending in ".*" also takes names that have no extension
// at all: "*.*" is every name, "BOOK.*" finds BOOK.
bool matchesMask(std::string_view mask, std::string_view name) {
  std::vector<std::string> m = characters(upperCase(mask));
  const std::vector<std::string> n = characters(upperCase(name));
  if (wildcardMatch(m, n)) return true;
  if (m.size() >= 2 && m[m.size() - 1] == "*" && m[m.size() - 2] == "." &&
      name.find('.') == std::string_view::npos) {
    m.resize(m.size() - 2);
    return wildcardMatch(m, n);
  }
  return false;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upperCase(a) == upperCase(b);
}

}  // namespace torvane
