// The exception hierarchy: every failure of the library derives from Exception.
#pragma once

#include <exception>
#include <string>

namespace dvl {

// std::exception with a UTF-8 message that callers may change (Message/SetMessage),
// as the host framework's exceptions allow.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }

 private:
  std::string FMessage;
};

#define DVL_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {              \
   public:                                \
    using Base::Base;                     \
  }

DVL_DECLARE_EXCEPTION(EConvertError, Exception);
DVL_DECLARE_EXCEPTION(EStreamError, Exception);
DVL_DECLARE_EXCEPTION(EFCreateError, EStreamError);   // a file could not be created
DVL_DECLARE_EXCEPTION(EFOpenError, EStreamError);     // a file could not be opened
DVL_DECLARE_EXCEPTION(EReadError, EStreamError);
DVL_DECLARE_EXCEPTION(EWriteError, EStreamError);
DVL_DECLARE_EXCEPTION(EInOutError, Exception);        // other file-system failures
DVL_DECLARE_EXCEPTION(EDatabaseError, Exception);
DVL_DECLARE_EXCEPTION(EVariantError, Exception);
DVL_DECLARE_EXCEPTION(EListError, Exception);         // string-list / collection index errors
DVL_DECLARE_EXCEPTION(EStringListError, EListError);
DVL_DECLARE_EXCEPTION(EConvertOrRangeError, EConvertError);
DVL_DECLARE_EXCEPTION(EComponentError, Exception);    // duplicate component names and the like
DVL_DECLARE_EXCEPTION(EPropertyError, Exception);     // unknown or unsettable published property
DVL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);    // a picture that cannot be decoded
DVL_DECLARE_EXCEPTION(EAbort, Exception);             // a silent abort (the host's Abort)
DVL_DECLARE_EXCEPTION(EMailError, Exception);         // a mail that cannot be handed over as it stands

// Raises EFCreateError / EFOpenError naming the path and strerror(errnum).
[[noreturn]] void RaiseFileCreateError(const std::string& path, int errnum);
[[noreturn]] void RaiseFileOpenError(const std::string& path, int errnum);

}  // namespace dvl
