/*
 * Carries an export from its temporary file to its final name. A non-null file_ means the file is
 * still pending; placing, keeping or abandoning it resets the pointer, after which the other calls
 * do nothing, or return ENOENT from placeAs. Failures in write, close and finish remove the
 * temporary file before they throw.
 */
#include "export/save.h"

#include <cerrno>
#include <utility>

namespace torvane {

namespace {

// The file an export named `name` writes: `name`, or when it is a symbolic
// link the file the link leads to, which is replaced while the link stays.
std::string writtenFile(Disk& disk, const std::string& name, const std::string& what,
                        Site where) {
  int error = 0;
  const std::optional<std::string> path = disk.followLink(name, error);
  if (!path) failErrno(error, "cannot follow the link " + name + " to " + what, where);
  return *path;
}

}  // namespace

ExportFile::ExportFile(Disk& disk, const std::string& name, std::string what, Beside beside,
                       Site where)
    : disk_(disk), name_(name), what_(std::move(what)) {
  const std::string path =
      beside == Beside::theName ? name_ : writtenFile(disk_, name_, what_, where);
  // Created beside the target so that the later rename stays within one directory.
  file_ = disk_.createBeside(path, what_, where);
  temporary_ = file_->temporaryName();
}

void ExportFile::abandon() {
  if (!file_) return;
  file_->remove();
  file_.reset();
}

void ExportFile::keep() {
  if (!file_) return;
  file_->keep();
  file_.reset();
}

void ExportFile::failAndRemove(int errnoValue, const std::string& doing, Site where) {
  // The errno was passed by value, so removing the file cannot change what is reported.
  abandon();
  failErrno(errnoValue, doing, where);
}

void ExportFile::write(std::string_view text, Site where) {
  if (!file_) return;
  if (const int e = file_->write(text)) failAndRemove(e, "cannot write " + what_, where);
}

void ExportFile::close(Site where) {
  if (!file_) return;
  if (const int e = file_->close()) failAndRemove(e, "cannot write " + what_, where);
}

int ExportFile::placeAs(const std::string& to, Replacing replacing) {
  if (!file_) return ENOENT;
  const int e = file_->placeAs(to, replacing);
  // Reset only on success; after a failure the caller still has the file to place elsewhere, keep
  // or abandon.
  if (e == 0) file_.reset();
  return e;
}

void ExportFile::finish(Site where) {
  if (!file_) return;
  std::string path;
  try {
    // The link is followed again because it may have changed since the constructor; writtenFile
    // throws without touching the temporary file, hence the abandon.
    path = writtenFile(disk_, name_, what_, where);
  } catch (const FatalError&) {
    abandon();
    throw;
  }
  close(where);
  if (const int e = placeAs(path, Replacing::whatIsThere))
    failAndRemove(e, "cannot save " + what_ + " (renaming " + temporary_ + ")", where);
}

void saveFile(Disk& disk, const std::string& name, std::string_view contents,
              const std::string& what, Site where) {
  ExportFile file(disk, name, what, ExportFile::Beside::whereALinkLeads, where);
  file.write(contents, where);
  file.finish(where);
}

}  // namespace torvane
