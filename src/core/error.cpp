/*
 * Turns failures into one exception type. failErrno picks the error number for an errno value,
 * joins the reason and goes through fail, which throws; errorLine words the caught error from its
 * stored number, site and reason.
 */
#include "core/error.h"

#include <cerrno>
#include <cstring>

#include "core/number.h"

namespace torvane {

// The base is initialised before the members, so it copies reason_ before the last initialiser
// moves the string away.
FatalError::FatalError(int number_, std::string reason_, Site where)
    : std::runtime_error(reason_), number(number_), site(static_cast<long>(where.line())),
      reason(std::move(reason_)) {}

void fail(int number, std::string reason, Site where) {
  throw FatalError(number, std::move(reason), where);
}

int errorNumberForErrno(int e) {
  switch (e) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
      return kAccessRefused;
    case EINVAL:
    case E2BIG:
      return kIllegalFunctionCall;
    default:
      return kDeviceIoError;
  }
}

void failErrno(int errnoValue, const std::string& what, Site where) {
  fail(errorNumberForErrno(errnoValue), what + ": " + std::strerror(errnoValue), where);
}

std::string errorLine(const FatalError& e) {
  return "Error" + consoleNumber(e.number) + " at pgm-ctr:" + consoleNumber(e.site) + "\n" +
         e.reason;
}

}  // namespace torvane
