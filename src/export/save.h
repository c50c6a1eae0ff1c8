// Saving an export file whole: the text goes to a new temporary file in the
// target's directory, which is then renamed over the target, so that a
// failed write never leaves a partial file under the target's name.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace torvane {

// Writes `contents` as the file `name`; when `name` is a symbolic link, as
// the file the link leads to. The new file has mode 0666 less the umask.
// `what` names the file in a failure ("the JSON export results.json"), which
// throws FatalError with the number of its errno and leaves no temporary
// file behind.
void saveFile(const std::string& name, std::string_view contents, const std::string& what,
              Site where = Site::current());

}  // namespace torvane
