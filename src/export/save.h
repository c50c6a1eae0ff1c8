// Writing a file beside its target, then renaming: the text goes to a new
// hidden temporary file in the target's directory as it comes (NewFile in
// platform/disk.h), and the file takes the target's place only when it is
// finished, so that a failed or cut-short write never leaves a partial file
// under the target's name. The exports and the picture are written so.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/disk.h"

namespace torvane {

class ExportFile {
 public:
  // Where the temporary file goes when the name is a symbolic link.
  enum class Beside { whereALinkLeads, theName };

  // Creates the temporary file for `name` (when `name` is a symbolic link,
  // beside the file the link leads to, unless `beside` says theName), mode
  // 0666 less the umask. `what` names the file in a failure ("the JSON
  // export results.json"). Every failure throws FatalError with the number
  // of its errno and leaves no temporary file behind.
  ExportFile(Disk& disk, const std::string& name, std::string what,
             Beside beside = Beside::whereALinkLeads, Site where = Site::current());
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  void write(std::string_view text, Site where = Site::current());
  // Ends the writing; a failure removes the temporary file.
  void close(Site where = Site::current());
  // Gives the file its name: when `name` is a symbolic link, the file it
  // leads to now is the one replaced, and the link stays. A file replaced
  // keeps its permission bits.
  void finish(Site where = Site::current());
  // Closes the file and gives it the name `to` as `replacing` allows: 0, or
  // the errno (EEXIST for a name taken) with the file still under its
  // temporary name, for the caller to place again, keep or abandon.
  int placeAs(const std::string& to, Replacing replacing);
  // Removes the temporary file; nothing more is written.
  void abandon();
  // Leaves the file under its temporary name for the user; no way out
  // removes it.
  void keep();

  // Created, and neither placed, kept nor abandoned.
  bool open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }
  const std::string& what() const { return what_; }
  const std::string& temporaryName() const { return temporary_; }

 private:
  [[noreturn]] void failAndRemove(int errnoValue, const std::string& doing, Site where);

  Disk& disk_;
  std::string name_;
  std::string what_;
  std::string temporary_;
  std::unique_ptr<NewFile> file_;
};

// Writes `contents` as the file `name` whole, as ExportFile does.
void saveFile(Disk& disk, const std::string& name, std::string_view contents,
              const std::string& what, Site where = Site::current());

}  // namespace torvane
