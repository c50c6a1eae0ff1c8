#include "testinput/file_set.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "platform/signals.h"

namespace torvane {

namespace {

constexpr std::string_view kCombinedName = "TORVANE.INP";
constexpr std::string_view kListName = "TORVANE.LST";

// Whether a directory part ("" for the current directory) leads to the
// current directory.
bool isCurrentDirectory(const std::string& directory) {
  if (directory.empty()) return true;
  std::error_code ec;
  return std::filesystem::equivalent(directory, ".", ec);
}

// The normal files the test specification matches, in the search's order. The
// combined input is the program's own work file: a mask in the current
// directory would otherwise take it into its own joining and count the input
// as one of its parts, so a mask never finds it there.
std::vector<std::string> matchingFiles(const std::string& spec) {
  std::vector<std::string> names = findNormalFiles(spec);
  if (!isMask(spec) || !isCurrentDirectory(directoryPart(spec))) return names;
  std::erase_if(names, [](const std::string& name) {
    return upperCase(name) == kCombinedName;
  });
  return names;
}

// The work files that the run writes over before or while it reads the test
// input. Named as the single test file, the run would destroy it.
bool isOverwrittenWorkFile(const std::string& spec) {
  if (isMask(spec) || !isCurrentDirectory(directoryPart(spec))) return false;
  const std::string name = upperCase(spec.substr(directoryPart(spec).size()));
  for (std::string_view work : {"$$TEMP$$.$$$", "TORVANE.LST", "TORVANE.TST", "TORVANE.OUT",
                                "TORVANE.TIM"})
    if (name == work) return true;
  return false;
}

}  // namespace

bool isRunsOwnInput(const FileSet& set, std::string_view workFile) {
  if (isMask(set.testSpecification) ||
      !isCurrentDirectory(directoryPart(set.testSpecification)))
    return false;
  return upperCase(set.testSpecification.substr(directoryPart(set.testSpecification).size())) ==
         upperCase(workFile);
}

FileSet prepareTestFileSet(TextReader& stripped, Console& console) {
  FileSet set;
  set.testSpecification = stripped.readLine();
  const std::string& spec = set.testSpecification;

  const std::vector<std::string> names = matchingFiles(spec);
  if (names.empty()) {
    console.print("Cannot open test file specified in config: " + upperCase(spec));
    console.lineEnd();
    throw ProgramEnd{1};
  }

  console.print("Test File(s): " + upperCase(spec));
  console.lineEnd();

  if (isOverwrittenWorkFile(spec)) {
    console.print("Cannot use " + spec +
                  " as the test file: it is a work file that the run writes over. Sorry.");
    console.lineEnd();
    throw ProgramEnd{1};
  }

  // Each test file by the path that opens it: the test specification's directory
  // and the name the search found.
  const std::string directory = directoryPart(spec);
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(directory + name);

  // The list is written before the joining: when a mask matches a list left
  // by an earlier run, the joined copy and the measured length are then both
  // of the new list.
  addCleanupFile(kListName);  // the run's own from here on
  TextWriter list(kListName);
  for (const std::string& path : paths) {
    list.write(path);
    list.lineEnd();
  }
  list.close();

  if (isMask(spec)) {
    console.print("Combining files by specified mask into single file ");
    console.lineEnd();
    addCleanupFile(kCombinedName);  // the run's own from here on
    TextWriter(kCombinedName).close();
    for (const std::string& path : paths) appendFile(kCombinedName, path);
    set.testInputPath = std::string(kCombinedName);
  } else {
    set.testInputPath = spec;
  }

  set.fileCount = static_cast<int64_t>(names.size());
  set.fileNames.assign(names.begin(), names.end());
  set.fileNames.emplace_back();
  set.fileStarts.reserve(names.size() + 1);
  int64_t total = 0;
  for (const std::string& path : paths) {
    set.fileStarts.push_back(total);
    // A file that vanished since the search is created empty by the open and
    // counts 0 bytes.
    ByteFile file(path);
    total += file.length();
    file.close();
  }
  set.fileStarts.push_back(total);
  return set;
}

}  // namespace torvane
