// What stands where a file is to be written, for the checks made before the
// writing (the export files of the command line): the looks at the entry,
// its directory and the program's own output, without opening anything.
#pragma once

#include <string>

namespace torvane {

struct WriteTarget {
  bool exists = false;       // an entry at the name, a link (dangling or not) too
  int lookError = 0;         // the errno of a look that failed but for a missing entry
  bool dangling = false;     // a link that leads to no file
  bool isDirectory = false;  // links followed
  bool isRegular = false;    // links followed
  bool writable = false;     // by this process
  std::string path;          // the file a write lands in: the name, or the end of its link
  bool standardOutput = false;  // the program's standard output, or its standard error
  bool standardError = false;
};

// The entry at `file` as a write to it would meet it.
WriteTarget writeTargetAt(const std::string& file);

// Whether `directory` is one that a new file can be made in: a directory,
// writable and searchable by this process.
struct WriteFolder {
  bool isDirectory = false;
  bool writable = false;
};
WriteFolder writeFolderAt(const std::string& directory);

// The path of the file a write to `file` lands in, absolute, without links:
// where two names can be told to be one file before either exists.
std::string absoluteWrittenPath(const std::string& file);

}  // namespace torvane
