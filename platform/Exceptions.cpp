/*
 * Throws the create and open errors in one wording: the quoted path, then the system's text for
 * the errno value.
 */
#include "platform/Exceptions.h"

#include "platform/Files.h"

namespace dvl {

void RaiseFileCreateError(const std::string& path, int errnum) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + SysErrorMessage(errnum));
}

void RaiseFileOpenError(const std::string& path, int errnum) {
  throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(errnum));
}

}  // namespace dvl
