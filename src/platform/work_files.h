// The work files (core/work_files.h) on disk: each looked up directly under
// its exact name in the current directory, never by the case rules of
// files.h, so that no lookup reads the directory and none takes a file of
// the user's whose name differs only in letter case.
//
// The program never writes through a link: where it writes a work file, a
// regular file or a symbolic link at that name is removed and a new file
// created exclusively. A directory, FIFO, device or socket there is error 75
// (access refused) and is left as it is; nothing here opens one, so nothing
// blocks. The files a step leaves (TORVANE.OUT, TORVANE.TIM) are only read;
// a dangling link there counts as no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace torvane {

// A new, empty regular file at the work file's name, open for writing; the
// caller closes the descriptor.
int createWorkFile(std::string_view name, Site where = Site::current());

// createWorkFile for a program that reports its own failures: the
// descriptor, or -1 with errno set (EISDIR for a directory at the name,
// EEXIST for a FIFO, device or socket).
int openNewWorkFile(std::string_view name);

// The length of the output a step leaves (TORVANE.OUT): a regular file, or a
// link to one, whose length is taken without opening it. When there is none
// (or only a dangling link), an empty one is created and the length is 0.
int64_t workFileLength(std::string_view name, Site where = Site::current());

// Error 75 when a directory, FIFO, device or socket (or a link to one)
// stands at the name: a step that writes there would block or fail before
// Torvane could see it. Nothing there, or a regular file, is fine.
void refuseSpecialWorkFile(std::string_view name, Site where = Site::current());

// Up to `maxBytes` bytes from the start of a report a step may leave
// (TORVANE.TIM). Nothing when no regular file, or link to one, is there: a
// directory or a FIFO at the name is no report, and is not opened.
std::optional<std::string> readWorkFile(std::string_view name, int64_t maxBytes,
                                        Site where = Site::current());

// Removes the work file when a regular file or a link stands at its name;
// nothing there is no error, and anything else there is left alone.
void removeWorkFile(std::string_view name, Site where = Site::current());

// The work file that `path` names: one whose directory part leads to the
// current directory and whose last part is exactly a work file's name (it
// need not exist), or an existing file that is a work file of the current
// directory under another name (a link, another path). Nothing otherwise.
std::optional<std::string_view> workFileNamedBy(std::string_view path);

}  // namespace torvane
