// File names as text: masks and directory parts, with no file system behind
// them.
#pragma once

#include <string>
#include <string_view>

namespace torvane {

// True when the text holds "?" or "*".
bool isMask(std::string_view nameOrMask);

// The directory part of a path, with its trailing "/" ("" for a bare name).
std::string directoryPart(std::string_view path);

// Whether a bare name matches a mask: "*" matches any run of characters,
// dots included, "?" exactly one; both ignore case. A mask ending in ".*"
// also takes names without a dot ("*.*" is every name).
bool matchesMask(std::string_view mask, std::string_view name);

// The same name but for letter case.
bool sameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace torvane
