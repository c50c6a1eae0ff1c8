// What placing a new file under its name may put it in the place of: shared
// by the disk (disk.h) and the file code behind it (new_file.h).
#pragma once

namespace torvane {

// What placeFile may put its file in the place of.
enum class Replacing {
  nothing,       // `to` must be free
  aRegularFile,  // `to` may also be a regular file (not a link to one), which is replaced
  whatIsThere,   // a plain rename over `to`; a regular file replaced passes on its permission bits
};

}  // namespace torvane
