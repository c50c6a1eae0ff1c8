/*
 * Matches names byte for byte against the fixed list, and finds those that equal a step's file
 * only once upper-cased.
 */
#include "core/work_files.h"

#include "core/text.h"

namespace torvane {

bool isWorkFileName(std::string_view name) {
  for (std::string_view work : kWorkFileNames)
    if (name == work) return true;
  return false;
}

std::string_view lookAlikeOf(std::string_view name) {
  for (std::string_view work : {kOutputFileName, kTimeReportName, kDecompressedName}) {
    // An exact name is no look-alike; "Torvane.Out" is one.
    if (name != work && name.size() == work.size() && upperCase(name) == work) return work;
  }
  return {};
}

// Expects a look-alike; otherwise the second name comes out blank.
std::string lookAlikeMessage(std::string_view name) {
  return "A step left " + std::string(name) + ", not " + std::string(lookAlikeOf(name)) +
         ": names are exact, so that file was not read.";
}

}  // namespace torvane
