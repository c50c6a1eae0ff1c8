// The test file set: the test specification, the test input path, and the
// names and start offsets of the test files inside the test input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"

namespace torvane {

struct FileSet {
  std::string testSpecification;  // configuration line 1 as the stripped file holds it
  std::string testInputPath;      // the single file, or "TORVANE.INP" for a mask
  int64_t fileCount = 0;
  std::vector<std::string> fileNames;  // fileCount + 1 entries, the last empty
  std::vector<int64_t> fileStarts;     // fileCount + 1 entries, the last the total
};

// Reads the test specification from the stripped configuration (its first
// line; the reader stays open for the settings), prints "Test File(s): ",
// joins a mask's files into TORVANE.INP, writes TORVANE.LST and measures the
// files. With no matching file it prints the design's message and throws
// ProgramEnd{1}.
FileSet prepareTestFileSet(TextReader& stripped, Console& console);

}  // namespace torvane
