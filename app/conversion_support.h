// Small pieces shared by the conversion drivers (app/convert.cpp and app/pieces.cpp): owners of
// the tracing engine's records, the progress display's start and stop, the failed result, the
// stop object with its memory watch, and the one step that traces a bitmap into a drawing.
// Internal to app/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/convert.h"
#include "app/new_dwg.h"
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

// New tracing options with the conversion's two settings: the centerline mode and the background
// colour (white or black); null when there is no memory for them.
TraceOptionsPtr NewTraceOptions(bool centerline, bool white_background);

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

// ---- stopping

// The stop object a conversion hands to the tracing engine. A watcher thread raises its flag when
// the user presses "Stop" in the progress display, or when the memory the system can still give
// runs short; the engine tests the flag for every pixel, so the watcher costs the tracing nothing.
class ConversionStop {
 public:
  explicit ConversionStop(ConversionProgress* progress);
  ~ConversionStop();
  ConversionStop(const ConversionStop&) = delete;
  ConversionStop& operator=(const ConversionStop&) = delete;

  const StopObject* object() const {
    if (watcher_.joinable()) return &object_;
    return progress_ ? progress_->GetStopObject() : nullptr;
  }
  // "Stop" was pressed (looked at directly: this is not one of the drawing writer's stop tests).
  bool UserStopped() const { return progress_ && stop_requested(progress_->GetStopObject()); }
  bool OutOfMemory() const { return out_of_memory_.load(std::memory_order_relaxed); }
  // Looks at the memory now, as the watcher does every 50 ms: true when it runs short (and then
  // for the rest of the conversion).
  bool MemoryRunsShort() const;
  // The drawing writer's stop test: the progress display's own test, made at each of the
  // writer's points, or memory running short.
  bool WriterTest() const {
    const bool user = progress_ && progress_->StopRequested();
    return user || OutOfMemory();
  }

 private:
  void Watch();

  ConversionProgress* progress_;
  mutable StopFlagHolder flag_;
  StopObject object_;
  mutable std::atomic<bool> out_of_memory_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;
};

// ---- one bitmap into the drawing

// How tracing one bitmap into the drawing ended.
enum class StepEnd {
  kWritten,  // every path is in the drawing
  kStopped,  // "Stop" was pressed: the paths written before it stay, the one under way went
  // "Stop" was pressed while the bitmap was being traced: what the step wrote of its first paths
  // is not the picture, and nothing of it is to be saved
  kStoppedTracing,
  kFailed,   // the reason is in the failure message
};

// Traces the bitmap (its pixels go as soon as it is traced) and writes its paths into the drawing
// with `y_offset` added to every y. `traced` names the picture, strip or piece in a tracing
// failure, `written` in a failure to write its paths. Memory running short fails the step with
// the memory message.
StepEnd TraceIntoDrawing(BitmapPtr bitmap, const TraceOptions& options, CNewDwg& dwg, const ConversionStop& stop,
                         double y_offset, const std::string& traced, const std::string& written,
                         std::string* failure);

}  // namespace conversion_support
