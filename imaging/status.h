// The result of an imaging operation: success, or failure with a reason meant for a person.
// No exception crosses the imaging layer's interface.
#pragma once

#include <string>
#include <utility>

namespace imaging {

struct Status {
  bool ok = true;
  std::string message;  // empty on success

  static Status Ok() { return {}; }
  static Status Error(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace imaging
