// The result of an imaging operation: success, or failure with a reason meant for a person.
// No exception crosses the imaging layer's interface.
#pragma once

#include <string>
#include <utility>

namespace imaging {

struct Status {
  bool ok = true;
  std::string message;  // empty on success
  int system_error = 0;  // the errno of a failed system call behind the failure, else 0

  static Status Ok() { return {}; }
  static Status Error(std::string text, int system_error = 0) { return {false, std::move(text), system_error}; }
  explicit operator bool() const { return ok; }
};

}  // namespace imaging
