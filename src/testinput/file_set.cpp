#include "testinput/file_set.h"

#include "core/file_names.h"
#include "core/text.h"
#include "core/work_files.h"

namespace torvane {

namespace {

// The normal files the test specification matches, in the search's order. The
// work files are the program's own: a mask would otherwise take the combined
// input into its own joining, or the stripped configuration and an old list
// in as test files, so a mask never finds them in the current directory. A
// user's file whose name differs only in case is an ordinary test file.
std::vector<std::string> matchingFiles(Disk& disk, const std::string& testSpecification) {
  std::vector<std::string> names = disk.findNormalFiles(testSpecification);
  if (!isMask(testSpecification)) return names;
  const std::string directory = directoryPart(testSpecification);
  std::erase_if(names, [&](const std::string& name) {
    return isWorkFileName(name) && disk.workFileNamedBy(directory + name);
  });
  return names;
}

}  // namespace

bool isUsersInput(Disk& disk, const FileSet& set, std::string_view workFile) {
  return !isMask(set.testSpecification) && disk.workFileNamedBy(set.testInputPath) == workFile;
}

FileSet prepareTestFileSet(Disk& disk, LineReader& stripped, Console& console) {
  FileSet set;
  set.testSpecification = stripped.readLine();
  const std::string& testSpecification = set.testSpecification;

  const std::vector<std::string> names = matchingFiles(disk, testSpecification);
  if (names.empty()) {
    endEarly(console, {"Cannot open test file specified in config: " + upperCase(testSpecification)});
  }

  console.print("Test File(s): " + upperCase(testSpecification));
  console.lineEnd();

  // Each test file by the path that opens it: the test specification's directory
  // and the name the search found.
  const std::string directory = directoryPart(testSpecification);
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(directory + name);

  // The work files that the run writes over before or while it reads the
  // test input would destroy it as the single test file. A TORVANE.INP kept
  // from an earlier run is only read, and stays.
  if (!isMask(testSpecification)) {
    const std::optional<std::string_view> work = disk.workFileNamedBy(paths.front());
    if (work && *work != kCombinedName) {
      endEarly(console, {"Cannot use " + testSpecification +
                         " as the test file: it is a work file that the run writes over. Sorry."});
    }
  }

  disk.claimWorkFile(kListName);  // the run's own from here on
  std::string list;
  for (const std::string& path : paths) list += path + "\r\n";
  disk.writeWorkFile(kListName, list);

  std::vector<int64_t> lengths;
  if (isMask(testSpecification)) {
    console.print("Combining files by specified mask into single file ");
    console.lineEnd();
    disk.claimWorkFile(kCombinedName);  // the run's own from here on
    lengths = disk.joinFiles(kCombinedName, paths);
    set.testInputPath = std::string(kCombinedName);
  } else {
    set.testInputPath = paths.front();
    lengths.push_back(disk.fileLength(paths.front()));
  }

  set.fileCount = static_cast<int64_t>(names.size());
  set.fileNames.assign(names.begin(), names.end());
  set.fileNames.emplace_back();
  set.fileStarts.reserve(names.size() + 1);
  int64_t total = 0;
  for (const int64_t length : lengths) {
    set.fileStarts.push_back(total);
    total += length;
  }
  set.fileStarts.push_back(total);
  return set;
}

}  // namespace torvane
