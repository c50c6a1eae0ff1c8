// Files the program adds beside the user's without ever taking the place of
// one: written under a fresh hidden name of their own, and given their real
// name only when that name is free.
#pragma once

#include <string>
#include <string_view>

#include "platform/replacing.h"

namespace torvane {

// Creates a new, empty file "<prefix><eight random letters and digits>
// <suffix>" in the current directory: exclusively (never an entry that is
// there, never through a link), close-on-exec, mode 0666 less the umask.
// Returns its descriptor and sets `name`, or -1 with errno set.
int createUniqueFile(std::string_view prefix, std::string_view suffix, std::string& name);

// Gives the file `from` the name `to` if nothing is under `to`, or, as
// `replacing` allows, a regular file, or whatever is there (a plain rename; a
// regular file replaced gives `from` its permission bits first). Returns 0,
// EEXIST when `to` is taken by an entry it may not replace, or the errno of
// another failure. Where the file system refuses to rename without replacing
// (EINVAL), `to` becomes a second hard link of the file and `from` is
// removed, which fails on a taken name just the same; where it has no hard
// links either, `to` is looked up and, when free, renamed to (another program
// could take the name between the two).
int placeFile(const std::string& from, const std::string& to, Replacing replacing);

}  // namespace torvane
