// What the conversion drivers (app/convert.cpp: the whole picture and its strips; app/pieces.cpp:
// the pieces) share, so that each is done in one place for all: the guard every conversion runs
// under (its lock, the removal of its temporaries on termination signals, the memory message for
// any failure to allocate), the drawing's set-up and save, the temporary files, owners of the
// tracing engine's records, the progress display's start and stop, the stop object with its
// memory watch, and the one step that traces a bitmap into a drawing. Internal to app/.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/convert.h"
#include "app/new_dwg.h"
#include "imaging/status.h"
#include "kit/temp_registry.h"
#include "platform/resources.h"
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

// ---- the guard of a conversion

// The failure of memory running out, with its message when there is memory even for that.
ConversionResult MemoryFailure() noexcept;
// The failure of an exception nothing else caught, with its text.
ConversionResult UnexpectedFailure(const std::exception& e) noexcept;

// Frees a drawing that a stop left unsaved on a thread of its own, so that the conversion answers
// the stop at once: the millions of entities of a large picture's drawing take seconds to free.
// The next conversion begins once it is freed (Guarded waits for it), and so does the process's
// end. Without a thread to be had, it is freed here.
void ReleaseInBackground(std::shared_ptr<kit::Database> drawing) noexcept;
// Waits until every drawing handed to ReleaseInBackground is freed.
void WaitForReleases() noexcept;

// Runs one conversion's `body` (returning its ConversionResult) from its first step under the
// guard every conversion shares: the resources' language settled, the conversion lock held, what
// the last conversion left to be freed freed, the temporaries removed when a termination signal
// ends the process, and whatever the body throws turned into a failure, memory running out into
// the memory message.
template <class Body>
ConversionResult Guarded(Body&& body) noexcept {
  try {
    platform::settle_resource_language();
    std::lock_guard<std::mutex> lock(ConversionMutex());
    WaitForReleases();
    temp_registry::SignalGuard removes_temporaries_on_termination;
    return body();
  } catch (const std::bad_alloc&) {
    return MemoryFailure();
  } catch (const std::exception& e) {
    return UnexpectedFailure(e);
  } catch (...) {
    return UnexpectedFailure(std::exception());
  }
}

// ---- the drawing

// Gives a new drawing builder the settings' version and type; the failure's message when it holds
// no database, else empty.
std::string SetUpDrawing(CNewDwg& dwg, const ConversionOptions& options);

// A failed save, naming the output once.
std::string SaveFailure(const std::string& output, const std::string& error);

class ConversionStop;
// Saves the drawing at `output`, then stops the progress display: the result of a conversion
// whose drawing was saved (`partial` when "Stop" cut its paths short), or the save's failure.
// "Stop" pressed during the save (a stop pressed before it, while the paths were written, is
// `partial`'s) ends it: nothing is saved, a file of that name stays as it was, and the result is
// stopped.
ConversionResult SaveDrawing(CNewDwg& dwg, const std::string& output, ProgressRun& run, const ConversionStop& stop,
                             bool partial = false);

// ---- temporary files

// The temporary files of one conversion: made exclusively under names that were nobody's, owner
// only, recorded so that a termination signal removes them, and deleted when it goes, last made
// first (unless kept).
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles();
  // Takes a file made elsewhere into the set.
  void Add(const std::string& path);
  // Reserves a file under `wanted` (or another free name, beside it or in the user's temporary
  // folder when its folder does not take it) and Adds it, with no termination signal in between;
  // empty with the reason in `error` when none can be made.
  std::string Reserve(const std::string& wanted, std::string* error, const std::string& avoid = {});
  // The same for the flattened bitmap of `input`.
  std::string ReserveBitmapFor(const std::string& input, std::string* error, const std::string& avoid);
  // Writes the temporary reserved at `name` with `write` (into that very file); when its disk is
  // full (or the quota spent), once more under a name reserved in the user's temporary folder,
  // which `name` then holds. The first name stays reserved until the others go.
  imaging::Status Write(std::string& name, const std::string& avoid,
                        const std::function<imaging::Status(const std::string&)>& write);
  // Deletes one of the files now.
  void Remove(const std::string& path);
  // Hands every file over to the caller: none is deleted, none removed on a signal any more.
  void Keep();

 private:
  std::vector<std::string> paths_;
  std::vector<int> slots_;  // in the registry of files removed on a termination signal
};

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
// failure and when memory runs short (the memory message), `written` in a failure to write its
// paths.
StepEnd TraceIntoDrawing(BitmapPtr bitmap, const TraceOptions& options, CNewDwg& dwg, const ConversionStop& stop,
                         double y_offset, const std::string& traced, const std::string& written,
                         std::string* failure);

}  // namespace conversion_support
