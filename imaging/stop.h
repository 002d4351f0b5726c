// Stopping the imaging layer's long work. While a StopScope lives on a thread, the layer's loops on
// that thread (decoding a picture, writing and reading BMP files row by row) ask its test between
// rows and between the decoder's reads, and give up once it is true: the operation then fails as if
// its file had ended, and the caller, who knows why, says so. The test is asked often, so it must be
// cheap (an atomic load, no call into the system).
#pragma once

#include <functional>

namespace imaging {

class StopScope {
 public:
  explicit StopScope(std::function<bool()> test);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::function<bool()> test_;
  const std::function<bool()>* outer_;
};

// True when the innermost StopScope of this thread says stop; false without one.
bool StopRequested();

}  // namespace imaging
