// The test file set: the test specification, the test input path, and the
// names and start offsets of the test files inside the test input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/line_reader.h"
#include "platform/disk.h"

namespace torvane {

struct FileSet {
  std::string testSpecification;  // configuration line 1 as the stripped file holds it
  // The single file (the test specification's directory and the name the search
  // found), or "TORVANE.INP" for a mask.
  std::string testInputPath;
  int64_t fileCount = 0;
  std::vector<std::string> fileNames;  // fileCount + 1 entries, the last empty
  // fileCount + 1 entries, the last the total: the test input's length.
  std::vector<int64_t> fileStarts;
};

// Reads the test specification from the stripped configuration (its first
// line; the reader is left at the second, for the settings), prints "Test File(s): ",
// joins a mask's files into TORVANE.INP, writes TORVANE.LST and measures the
// files: each once, as it is joined, or the single test file opened
// read-only. A mask in the current directory never takes in a work file. With
// no matching file it prints "Cannot open test file specified
// in config: " and the test specification, and throws ProgramEnd{1}; so it
// does, after "Cannot use ... as the test file", for a single test file that
// is a work file the run writes.
FileSet prepareTestFileSet(Disk& disk, LineReader& stripped, Console& console);

// True when the work file of that name is the user's input: the set's
// single test file is it, in the current directory, by its exact name or as
// the same file (a TORVANE.INP kept from an earlier run). The end of the run
// must not remove it.
bool isUsersInput(Disk& disk, const FileSet& set, std::string_view workFile);

}  // namespace torvane
