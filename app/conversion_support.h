// Small pieces shared by the conversion drivers (app/convert.cpp and app/pieces.cpp): owners of
// the tracing engine's records, the progress display's start and stop, and the failed result.
// Internal to app/.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/convert.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace conversion_support {

// ---- engine records

struct TraceOptionsDeleter {
  void operator()(TraceOptions* o) const { trace_options_free(o); }
};
struct ReaderOptionsDeleter {
  void operator()(ReaderOptions* o) const { reader_options_free(o); }
};
struct BitmapDeleter {
  void operator()(TraceBitmap* b) const { bitmap_free(b); }
};
struct SplinesDeleter {
  void operator()(SplineSet* s) const { splines_free(s); }
};
using TraceOptionsPtr = std::unique_ptr<TraceOptions, TraceOptionsDeleter>;
using ReaderOptionsPtr = std::unique_ptr<ReaderOptions, ReaderOptionsDeleter>;
using BitmapPtr = std::unique_ptr<TraceBitmap, BitmapDeleter>;
using SplinesPtr = std::unique_ptr<SplineSet, SplinesDeleter>;

// Stops the progress display on every way out once it was started.
class ProgressRun {
 public:
  explicit ProgressRun(ConversionProgress* progress) : progress_(progress) {
    if (progress_) progress_->StartProgress();
  }
  ~ProgressRun() { Stop(); }
  ProgressRun(const ProgressRun&) = delete;
  ProgressRun& operator=(const ProgressRun&) = delete;
  void Stop() {
    if (progress_) progress_->StopProgress();
    progress_ = nullptr;
  }

 private:
  ConversionProgress* progress_;
};

inline ConversionResult Failure(std::string message) {
  ConversionResult r;
  r.ok = false;
  r.message = std::move(message);
  return r;
}

inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace conversion_support
