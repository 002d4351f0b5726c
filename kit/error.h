// The kit's error: a code a caller can switch on, and a text for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace kit {

enum class ErrorCode {
  InvalidArgument,  // a value the kit cannot take (bad name, bad handle, out of range)
  NotFound,         // a named record, layout or variable that does not exist
  NotAvailable,     // a format or version this build cannot write
  FileError,        // the file could not be created, written or renamed
  WrongObject,      // a handle names an object of another kind
  Cancelled,        // the caller asked the operation to stop
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
  ErrorCode code() const { return code_; }
  const char* text() const { return what(); }

 private:
  ErrorCode code_;
};

}  // namespace kit
