// Writing an export file: the text goes to a new hidden temporary file in the
// target's directory as it comes, and the file takes the target's place only
// when it is finished, so that a failed or cut-short write never leaves a
// partial file under the target's name.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

class ExportFile {
 public:
  // Creates the temporary file for `name` (when `name` is a symbolic link,
  // beside the file the link leads to), mode 0666 less the umask. `what`
  // names the file in a failure ("the JSON export results.json"). Every
  // failure throws FatalError with the number of its errno and leaves no
  // temporary file behind.
  ExportFile(const std::string& name, std::string what, Site where = Site::current());
  // An unfinished file is removed.
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  void write(std::string_view text, Site where = Site::current());
  // Gives the file its name: when `name` is a symbolic link, the file it
  // leads to now is the one replaced, and the link stays. A file replaced
  // keeps its permission bits.
  void finish(Site where = Site::current());
  // Removes the temporary file; nothing more is written.
  void abandon();

  // Created, and neither finished nor abandoned.
  bool open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  const std::string& what() const { return what_; }
  const std::string& temporaryName() const { return temporary_; }

 private:
  [[noreturn]] void failAndRemove(int errnoValue, const std::string& doing, Site where);
  void removeTemporary();

  std::string name_;
  std::string what_;
  std::string temporary_;
  int fd_ = -1;
};

// Writes `contents` as the file `name` whole, as ExportFile does.
void saveFile(const std::string& name, std::string_view contents, const std::string& what,
              Site where = Site::current());

}  // namespace torvane
