#include "app/convert.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/conversion_messages.h"
#include "app/conversion_support.h"
#include "app/new_dwg.h"
#include "app/output_path.h"
#include "app/wait_dialog.h"
#include "imaging/image.h"
#include "imaging/stop.h"
#include "imaging/strips.h"
#include "kit/error.h"
#include "kit/temp_file.h"
#include "kit/temp_registry.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "trace/bitmap.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

using conversion_support::BitmapPtr;
using conversion_support::ConversionStop;
using conversion_support::Failure;
using conversion_support::NewTraceOptions;
using conversion_support::ProgressRun;
using conversion_support::ReaderOptionsPtr;
using conversion_support::SplinesPtr;
using conversion_support::StepEnd;
using conversion_support::TraceIntoDrawing;
using conversion_support::TraceOptionsPtr;
using conversion_support::Guarded;
using conversion_support::ReleaseInBackground;
using conversion_support::SaveDrawing;
using conversion_support::SaveFailure;
using conversion_support::SetUpDrawing;
using conversion_support::TemporaryFiles;
using conversion_messages::Say;
namespace msg = conversion_messages;

// The tracing engine keeps process-wide state (bmp_read_ok, the trace log, the thinning
// background), so conversions take turns.
std::mutex g_conversionMutex;

std::atomic<uint64_t> g_stripThreshold{kStripPixelThreshold};
std::mutex g_hookMutex;
std::function<void(const std::string&, int)> g_tracedFileHook;

std::function<void(const char*)> g_stageHook;
std::mutex g_memoryHookMutex;
std::function<int64_t()> g_availableMemoryHook;

void RunTracedFileHook(const std::string& path, int strip) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  if (g_tracedFileHook) g_tracedFileHook(path, strip);
}

void RunStageHook(const char* stage) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  if (g_stageHook) g_stageHook(stage);
}

// ---- names

// Where the file name starts: after the last '/'.
size_t FileNameStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the file name's last '.', or npos.
size_t LastDotInFileName(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < FileNameStart(path)) return std::string::npos;
  return dot;
}

// True when a temporary at `name` would be, or be replaced by, the output: the output's own name,
// or the file its symbolic link points to.
bool NamesTheOutput(const std::string& name, const std::string& output) {
  if (output.empty()) return false;
  if (SameFile(name, output)) return true;
  try {
    return SameFile(name, kit::replaceable_target(output));
  } catch (const kit::Error&) {
    return false;
  }
}

bool PathExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

// ---- temporary files

// The file name of a path: what follows its last '/'.
std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

// The user's temporary folder (TMPDIR, else /tmp).
std::string UserTemporaryFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec || folder.empty()) return "/tmp";
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// True when a file that cannot be made or written in one folder may still be in another: the
// folder cannot be written (no permission, a read-only file system), its disk is full or the
// user's quota spent, or the name would make too long a path there.
bool AnotherFolderMayDo(int reason) {
  return reason == EACCES || reason == EPERM || reason == EROFS || reason == ENOSPC || reason == EDQUOT ||
         reason == ENAMETOOLONG;
}

// The same file name in the user's temporary folder.
std::string InTemporaryFolder(const std::string& path) { return UserTemporaryFolder() + "/" + FileNameOf(path); }

bool IsInTemporaryFolder(const std::string& path) {
  return path.compare(0, FileNameStart(path), UserTemporaryFolder() + "/") == 0;
}

// Reserves a temporary name at `wanted` (beside the input, or named after a temporary that is);
// when that folder does not take it (AnotherFolderMayDo), the same name in the user's temporary
// folder, created the same way. The black-and-white copy and the strip file are named after the
// flattened bitmap, so they follow it there.
std::string ReserveBesideOrInTemporaryFolder(const std::string& wanted, std::string* error, const std::string& avoid) {
  errno = 0;
  std::string name = ReserveTemporaryFile(wanted, error, avoid);
  const int reason = errno;
  if (!name.empty() || !AnotherFolderMayDo(reason) || IsInTemporaryFolder(wanted)) return name;
  std::string elsewhere_error;
  name = ReserveTemporaryFile(InTemporaryFolder(wanted), &elsewhere_error, avoid);
  if (name.empty() && error) *error += "; in the temporary folder: " + elsewhere_error;
  return name;
}

// A conversion stopped with nothing saved.
ConversionResult Stopped() {
  ConversionResult r;
  r.stopped = true;
  return r;
}

// The engine's reason, or a fallback.
std::string Reason(const TraceMessages& messages, const char* fallback) {
  if (!messages.fatal.empty()) return messages.fatal;
  if (!messages.warning.empty()) return messages.warning;
  return fallback;
}

// True when the BMP at `path` stores its rows bottom-up in a pixel size the engine's reader
// decodes: the only layouts whose decoding fails for want of memory alone.
bool ReaderDecodesLayout(const std::string& path) {
  uint8_t header[30];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
  std::fclose(file);
  if (!read) return false;
  const int32_t height = static_cast<int32_t>(header[22] | header[23] << 8 | header[24] << 16 |
                                              static_cast<uint32_t>(header[25]) << 24);
  const unsigned bits = header[28] | header[29] << 8;
  return height > 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Reads a BMP with the engine's reader. On failure returns null with the reason in `error`;
// resets bmp_read_ok for the next read either way.
BitmapPtr ReadTraceBitmap(const std::string& path, const Rgb* background, std::string* error) {
  ImageReaderFn reader = input_reader_for_name(path.c_str());
  if (reader == nullptr) {
    *error = "Unsupported input format";
    return nullptr;
  }
  TraceMessages messages;
  ReaderOptionsPtr reader_options(reader_options_new());
  if (reader_options && background) reader_options->background = rgb_copy(background);
  bmp_read_ok = 1;
  BitmapPtr bitmap(bitmap_read(reader, path.c_str(), reader_options.get(), OnTraceMessage, &messages));
  reader_options.reset();
  const bool decoded = bmp_read_ok != 0;
  bmp_read_ok = 1;
  if (messages.has_fatal || !decoded || !bitmap || bitmap->pixels == nullptr || bitmap->width == 0 ||
      bitmap->height == 0) {
    // The file is one the conversion wrote itself, whole: when its rows are of a layout the
    // reader decodes, what kept them from being decoded is memory, whatever its warning says.
    *error = messages.has_fatal || (!decoded && !ReaderDecodesLayout(path)) ? Reason(messages, "not enough memory to read it")
                                                                           : "not enough memory to read it";
    return nullptr;
  }
  return bitmap;
}

// A size the tracer's 16-bit bitmaps cannot hold, as a message; empty when it fits.
std::string SizeRefusal(uint32_t width, uint32_t height) {
  if (width <= kMaxTraceSide && height <= kMaxTraceSide) return {};
  return Say(res::kIdsPictureTooLarge, {}, std::to_string(width) + " x " + std::to_string(height) + " pixels.");
}

// ---- what stops a conversion

// A number from the start of a file's first line ("max" and anything else: none).
std::optional<uint64_t> NumberIn(const std::string& path) {
  std::ifstream in(path);
  uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

// The value of `key` in a file of "key value" lines (memory.stat).
std::optional<uint64_t> ValueIn(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  for (std::string name; in >> name;) {
    uint64_t value = 0;
    if (!(in >> value)) return std::nullopt;
    if (name == key) return value;
  }
  return std::nullopt;
}

// A mounted control-group hierarchy that accounts memory.
struct MemoryHierarchy {
  std::string mount;  // where it is mounted
  std::string root;   // the group its mount shows at the mount point
  bool version2;
};

// The hierarchies of /proc/self/mountinfo that account memory: version 2 ones, and version 1
// ones with the memory controller.
std::vector<MemoryHierarchy> MemoryHierarchies(const std::string& mountinfo) {
  std::vector<MemoryHierarchy> found;
  std::ifstream in(mountinfo);
  for (std::string line; std::getline(in, line);) {
    // id parent device root mount-point options [optional fields] - type source super-options
    std::vector<std::string> fields;
    for (size_t at = 0; at < line.size();) {
      const size_t end = std::min(line.find(' ', at), line.size());
      fields.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 3 >= fields.size()) continue;
    const std::string& type = fields[dash + 1];
    const std::string options = "," + fields[dash + 3] + ",";
    if (type == "cgroup2" || (type == "cgroup" && options.find(",memory,") != std::string::npos))
      found.push_back({fields[4], fields[3], type == "cgroup2"});
  }
  return found;
}

// What a group may still take: its limit beside what it holds, less the file pages it holds
// unused, which the system drops before it runs out; none when the group sets no limit.
std::optional<uint64_t> GroupRoom(const std::string& folder, bool version2) {
  const std::optional<uint64_t> most = NumberIn(folder + (version2 ? "/memory.max" : "/memory.limit_in_bytes"));
  std::optional<uint64_t> held = NumberIn(folder + (version2 ? "/memory.current" : "/memory.usage_in_bytes"));
  if (!most || !held) return std::nullopt;
  const std::optional<uint64_t> droppable =
      ValueIn(folder + "/memory.stat", version2 ? "inactive_file" : "total_inactive_file");
  if (droppable) *held -= std::min(*held, *droppable);
  return *most > *held ? *most - *held : 0;
}

}  // namespace

uint64_t AvailableMemoryFrom(const MemorySources& sources) {
  uint64_t available = std::numeric_limits<uint64_t>::max();
  std::ifstream meminfo(sources.meminfo);
  for (std::string key; meminfo >> key;) {
    uint64_t kib = 0;
    if (key == "MemAvailable:" && meminfo >> kib) {
      available = kib * 1024;
      break;
    }
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  const std::vector<MemoryHierarchy> hierarchies = MemoryHierarchies(sources.mounts);
  // "0::/path" for version 2, "N:controllers:/path" for version 1; the limits of the group and
  // of every group above it in its hierarchy.
  std::ifstream cgroup(sources.cgroups);
  for (std::string line; std::getline(cgroup, line);) {
    const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const bool version2 = controllers == ",,";
    if (!version2 && controllers.find(",memory,") == std::string::npos) continue;
    const std::string path = line.substr(second + 1);
    for (const MemoryHierarchy& h : hierarchies) {
      if (h.version2 != version2) continue;
      // The group below the mount's own root, which is what the mount point shows.
      std::string group = path;
      if (h.root != "/") {
        if (group.compare(0, h.root.size(), h.root) != 0 ||
            (group.size() > h.root.size() && group[h.root.size()] != '/'))
          continue;
        group = group.substr(h.root.size());
      }
      for (;;) {
        if (const std::optional<uint64_t> room = GroupRoom(h.mount + (group == "/" ? std::string() : group), version2))
          available = std::min(available, *room);
        if (group.empty() || group == "/") break;
        const size_t slash = group.find_last_of('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
      }
    }
  }
  return available;
}

namespace {

// Bytes the system can still give this process (AvailableMemoryFrom the system's own files). The
// system overcommits, so running out shows first as the kernel ending the process, not as an
// allocation that fails: this is what is watched instead.
uint64_t AvailableMemory() {
  {
    std::lock_guard<std::mutex> lock(g_memoryHookMutex);
    if (g_availableMemoryHook) {
      const int64_t given = g_availableMemoryHook();
      if (given >= 0) return static_cast<uint64_t>(given);
    }
  }
  return AvailableMemoryFrom(MemorySources{});
}

// What a conversion leaves the system when it stops for want of memory: enough for the system
// and the other programs to go on, and for the conversion to free what it holds and say why.
constexpr uint64_t kMemoryReserve = uint64_t{384} << 20;

}  // namespace

namespace conversion_support {

// ---- the guard, the drawing and the temporaries

ConversionResult MemoryFailure() noexcept {
  ConversionResult r;
  try {
    r.message = Say(res::kIdsNoMemory);
  } catch (...) {
    // Not even the message's few bytes: the caller shows its own text of a failure.
  }
  return r;
}

ConversionResult UnexpectedFailure(const std::exception& e) noexcept {
  ConversionResult r;
  try {
    r.message = Say(res::kIdsConversionFailed, {}, e.what());
  } catch (...) {
    return MemoryFailure();
  }
  return r;
}

std::string SetUpDrawing(CNewDwg& dwg, const ConversionOptions& options) {
  dwg.m_nVersionIndex = options.m_nVersionSelection;
  dwg.m_nFileType = options.m_nFileTypeSelection;
  return dwg.m_pDb ? std::string() : Say(res::kIdsDrawingUncreated);
}

std::string SaveFailure(const std::string& output, const std::string& error) {
  return msg::Failed(res::kIdsDrawingUnsaved, output, error, output);
}

namespace {

// The thread freeing what the last stopped conversion left; joined before the next one begins
// and when the process ends.
struct Releaser {
  std::mutex mutex;
  std::thread thread;
  ~Releaser() {
    if (thread.joinable()) thread.join();
  }
};

Releaser& TheReleaser() {
  static Releaser releaser;
  return releaser;
}

}  // namespace

void ReleaseInBackground(std::shared_ptr<kit::Database> drawing) noexcept {
  if (!drawing) return;
  try {
    Releaser& releaser = TheReleaser();
    std::lock_guard<std::mutex> lock(releaser.mutex);
    if (releaser.thread.joinable()) releaser.thread.join();
    releaser.thread = std::thread([held = std::move(drawing)]() mutable { held.reset(); });
  } catch (...) {
    // No thread (or lock) to be had: the drawing, still held by the lambda that was not started
    // or by `drawing`, is freed here.
  }
}

void WaitForReleases() noexcept {
  try {
    Releaser& releaser = TheReleaser();
    std::lock_guard<std::mutex> lock(releaser.mutex);
    if (releaser.thread.joinable()) releaser.thread.join();
  } catch (...) {
  }
}

ConversionResult SaveDrawing(CNewDwg& dwg, const std::string& output, ProgressRun& run, const ConversionStop& stop,
                             bool partial) {
  RunStageHook("save");
  // The drawing of a conversion cut short was stopped already: what it holds is saved, and only a
  // second press of "Stop" could end that save, which the flag cannot tell from the first.
  const bool stoppable = !partial;
  SaveResult saved = dwg.SaveAs(output, [&stop, stoppable] { return stoppable && stop.UserStopped(); });
  run.Stop();
  if (saved.stopped) {
    ReleaseInBackground(std::move(dwg.m_pDb));
    return Stopped();
  }
  if (!saved.written) return Failure(SaveFailure(output, saved.error));
  ConversionResult result;
  result.ok = true;
  result.has_drawing = true;
  result.partial = partial;
  result.database = dwg.m_pDb;
  return result;
}

TemporaryFiles::~TemporaryFiles() {
  for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) std::remove(it->c_str());
  for (int slot : slots_) temp_registry::remove(slot);
}

void TemporaryFiles::Add(const std::string& path) {
  // Room first, so that the two lists never differ in length.
  if (paths_.size() == paths_.capacity()) paths_.reserve(2 * paths_.size() + 4);
  if (slots_.size() == slots_.capacity()) slots_.reserve(2 * slots_.size() + 4);
  paths_.push_back(path);
  slots_.push_back(temp_registry::add(path.c_str()));
}

std::string TemporaryFiles::Reserve(const std::string& wanted, std::string* error, const std::string& avoid) {
  temp_registry::BlockSignals made_and_recorded_together;
  std::string name = ReserveBesideOrInTemporaryFolder(wanted, error, avoid);
  if (!name.empty()) {
    try {
      Add(name);
    } catch (...) {
      std::remove(name.c_str());
      throw;
    }
  }
  return name;
}

std::string TemporaryFiles::ReserveBitmapFor(const std::string& input, std::string* error, const std::string& avoid) {
  return Reserve(TemporaryBitmapName(input), error, avoid);
}

imaging::Status TemporaryFiles::Write(std::string& name, const std::string& avoid,
                                      const std::function<imaging::Status(const std::string&)>& write) {
  imaging::Status written = write(name);
  if (written || (written.system_error != ENOSPC && written.system_error != EDQUOT) || IsInTemporaryFolder(name))
    return written;
  std::string error;
  const std::string elsewhere = Reserve(InTemporaryFolder(name), &error, avoid);
  if (elsewhere.empty()) return written;
  imaging::Status again = write(elsewhere);
  if (again) name = elsewhere;
  return again;
}

void TemporaryFiles::Remove(const std::string& path) {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i] != path) continue;
    std::remove(path.c_str());
    temp_registry::remove(slots_[i]);
    paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(i));
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void TemporaryFiles::Keep() {
  for (int slot : slots_) temp_registry::remove(slot);
  paths_.clear();
  slots_.clear();
}

TraceOptionsPtr NewTraceOptions(bool centerline, bool white_background) {
  TraceOptionsPtr options(trace_options_new());
  if (!options) return options;
  options->centerline = centerline;
  rgb_free(options->background);
  options->background = white_background ? rgb_new(255, 255, 255) : rgb_new(0, 0, 0);
  return options;
}

ConversionStop::ConversionStop(ConversionProgress* progress) : progress_(progress) {
  object_.m_pThread = &flag_;
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    // No thread to be had (the address space is nearly used up): the engine then tests the
    // progress display's own flag, and the memory is looked at between the steps only.
  }
}

ConversionStop::~ConversionStop() {
  if (!watcher_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

bool ConversionStop::MemoryRunsShort() const {
  if (!OutOfMemory() && AvailableMemory() < kMemoryReserve) {
    out_of_memory_.store(true, std::memory_order_relaxed);
    flag_.m_bStop.store(1, std::memory_order_relaxed);
  }
  return OutOfMemory();
}

void ConversionStop::Watch() {
  using namespace std::chrono_literals;
  std::unique_lock<std::mutex> lock(mutex_);
  for (unsigned tick = 0; !wake_.wait_for(lock, 10ms, [this] { return done_; }); ++tick) {
    if (UserStopped()) flag_.m_bStop.store(1, std::memory_order_relaxed);
    // The memory every 50 ms: reading it costs a few system calls. When it cannot be read (no
    // memory even for that), the conversion's own look at it between the steps says so.
    if (tick % 5 == 0) {
      try {
        MemoryRunsShort();
      } catch (...) {
      }
    }
  }
}

namespace {

// The drawing writer as the tracer's sink: it writes each batch of paths as it is fitted, so the
// traced paths of the whole picture are never held beside the drawing. Nothing may be thrown
// through the tracer, so what the writer throws is kept here and rethrown once the tracer is done.
struct PathStream {
  PathStream(CNewDwg& dwg, const ConversionStop& stop, BitmapPtr& bitmap, double y_offset)
      : writer(&dwg, [&stop] { return stop.WriterTest(); }, y_offset), stop(stop), bitmap(bitmap) {}

  static bool Take(SplineSet* batch, uint32_t to_come, void* data) {
    auto& self = *static_cast<PathStream*>(data);
    try {
      if (!self.writing) {
        self.writing = true;
        RunStageHook("write");
      }
      // The last batch comes once the picture is traced: a stop pressed before then ends the
      // step as a stop during the tracing (these looks at the flags are not the writer's stop
      // tests and are not counted as such).
      if (to_come == 0 && (self.stop.MemoryRunsShort() || self.stop.UserStopped())) {
        self.stopped_tracing = self.stop.UserStopped();
        return false;
      }
      if (self.writer.Write(*batch, true, to_come)) return true;
      self.stopped_tracing = to_come > 0;
      return false;
    } catch (...) {
      self.error = std::current_exception();
      return false;
    }
  }
  static void BitmapDone(void* data) { static_cast<PathStream*>(data)->bitmap.reset(); }

  PathWriter writer;
  const ConversionStop& stop;
  BitmapPtr& bitmap;
  bool writing = false;
  bool stopped_tracing = false;
  std::exception_ptr error;
};

}  // namespace

StepEnd TraceIntoDrawing(BitmapPtr bitmap, const TraceOptions& options, CNewDwg& dwg, const ConversionStop& stop,
                         double y_offset, const std::string& traced, const std::string& written,
                         std::string* failure) {
  TraceMessages messages;
  int progress_datum = 0;
  if (stop.MemoryRunsShort()) {
    *failure = Say(res::kIdsNoMemory, traced);
    return StepEnd::kFailed;
  }
  RunStageHook("trace");
  PathStream stream(dwg, stop, bitmap, y_offset);
  const TracePathSink sink{PathStream::Take, PathStream::BitmapDone, &stream};
  // The finders and the thinning test the stop object; the curve fitting, which comes after them,
  // is cancelled between outlines once "Stop" is pressed (or memory runs short), so that a stop
  // pressed while the picture is traced does not wait for the fitting of what was found so far.
  const TraceCancelFn cancelled = [](void* data) {
    const auto& s = *static_cast<const ConversionStop*>(data);
    return s.UserStopped() || stop_requested(s.object());
  };
  SplinesPtr set(trace_bitmap_streamed(bitmap.get(), &options, OnTraceMessage, &messages, nullptr, &progress_datum,
                                       cancelled, const_cast<ConversionStop*>(&stop), stop.object(), &sink));
  bitmap.reset();
  if (stop.MemoryRunsShort()) {
    *failure = Say(res::kIdsNoMemory, traced);
    return StepEnd::kFailed;
  }
  // Cancelled while traced or fitted: nothing of the bitmap is whole; stopped while the last batch
  // of paths was written (the engine then drops what it still held): the paths written stay.
  if (!set && !messages.has_fatal && !stream.error && stop.UserStopped())
    return stream.writer.Stopped() && !stream.stopped_tracing ? StepEnd::kStopped : StepEnd::kStoppedTracing;
  if (!set || messages.has_fatal) {
    *failure = msg::EngineFailed(res::kIdsTracingFailed, traced, Reason(messages, ""));
    return StepEnd::kFailed;
  }
  try {
    if (stream.error) std::rethrow_exception(stream.error);
  } catch (const std::bad_alloc&) {
    *failure = Say(res::kIdsNoMemory, traced);
    return StepEnd::kFailed;
  } catch (const std::exception& e) {
    *failure = Say(res::kIdsPathsUnwritten, written, e.what());
    return StepEnd::kFailed;
  }
  if (stream.stopped_tracing) return StepEnd::kStoppedTracing;
  return stop.UserStopped() ? StepEnd::kStopped : StepEnd::kWritten;
}

}  // namespace conversion_support

namespace {

int ConvertLargeImageLocked(const std::string& temp, const std::string& output, uint32_t width,
                            uint32_t height, const ConversionOptions& options, ConversionProgress* progress,
                            ConversionResult& result, std::optional<int> threshold = std::nullopt,
                            ProgressRun* started = nullptr, const ConversionStop* stopping = nullptr);

}  // namespace

std::string OutputRefusal(const std::string& input, const std::string& output) {
  if (output.empty()) return Say(res::kIdsNoOutput);
  if (output.back() == '/')
    return msg::Failed(res::kIdsOutputRefused, output, "the name ends in '/', which names a folder");
  if (SameFile(input, output)) return Say(res::kIdsOutputIsInput, output);
  try {
    const std::string replaced = kit::replaceable_target(output);
    if (replaced != output && SameFile(input, replaced)) return Say(res::kIdsOutputIsInput, output);
  } catch (const kit::Error& e) {
    return msg::Failed(res::kIdsOutputRefused, output, e.what(), output);
  }
  return {};
}

namespace {

ConversionResult ConvertImageLocked(const std::string& input, const std::string& output,
                                    const ConversionOptions& options, ConversionProgress* progress) {
  // An output that cannot be written is refused before any work is done.
  std::string refused = OutputRefusal(input, output);
  if (!refused.empty()) return Failure(refused);
  TemporaryFiles temporaries;

  // The progress display, and with it "Stop", from the first step on: reading and flattening a
  // large picture takes seconds, and they look at the stop as every later step does.
  RunStageHook("progress");
  ProgressRun run(progress);
  ConversionStop stop(progress);
  const imaging::StopScope imaging_stops([&stop] { return stop.UserStopped(); });

  // The picture's size, from the imaging layer.
  RunStageHook("load");
  // The picture is held until it is flattened, so that it is decoded once.
  imaging::Image picture;
  imaging::Status loaded = picture.Load(input);
  if (stop.UserStopped()) return Stopped();
  if (!loaded) return Failure(msg::Failed(res::kIdsPictureUnreadable, input, loaded.message, input));
  const uint32_t width = picture.GetWidth(), height = picture.GetHeight();

  // The flattened bitmap beside the input.
  std::string error;
  std::string temp = temporaries.ReserveBitmapFor(input, &error, output);
  if (temp.empty()) return Failure(msg::Failed(res::kIdsNoTemporaryFile, input, error));
  // With "Ignore differences in color" the grey levels of the black-and-white copy are counted
  // while the picture is flattened: the copy is then made from the picture still held (or the
  // strips cut at the whole picture's threshold), and the flattened bitmap is not read back.
  const bool black_and_white = options.m_bIgnoreColor != 0;
  imaging::FlattenedWithGreyLevels grey_levels(picture, options.m_bWhiteBackground == 0);
  RunStageHook("flatten");
  imaging::Status flattened = temporaries.Write(temp, output, [&](const std::string& name) {
    return black_and_white ? grey_levels.Flatten(name) : imaging::FlattenOntoWhite(picture, name);
  });
  if (!black_and_white) picture.Destroy();
  if (stop.UserStopped()) return Stopped();
  if (!flattened) return Failure(msg::Failed(res::kIdsPictureUnprepared, input, flattened.message, temp));

  if (NeedsStrips(width, height)) {
    picture.Destroy();
    ConversionResult result;
    ConvertLargeImageLocked(temp, output, width, height, options, progress, result,
                            black_and_white ? std::optional<int>(grey_levels.Threshold()) : std::nullopt, &run, &stop);
    return result;
  }
  std::string refusal = SizeRefusal(width, height);
  if (!refusal.empty()) return Failure(refusal);

  // The black-and-white copy, traced instead of the colour bitmap; it has a white background.
  std::string traced = temp;
  bool white_background = options.m_bWhiteBackground != 0;
  if (black_and_white) {
    std::string copy = temporaries.Reserve(MonochromeCopyName(temp), &error, output);
    if (copy.empty()) return Failure(msg::Failed(res::kIdsNoTemporaryFile, input, error));
    RunStageHook("monochrome");
    imaging::Status made =
        temporaries.Write(copy, output, [&grey_levels](const std::string& name) { return grey_levels.WriteCopy(name); });
    picture.Destroy();
    if (stop.UserStopped()) return Stopped();
    if (!made) return Failure(msg::Failed(res::kIdsPictureUnprepared, input, made.message, copy));
    traced = copy;
    white_background = true;
  }

  TraceOptionsPtr trace_options = NewTraceOptions(options.m_bCenterline != 0, white_background);
  if (!trace_options) return Failure(Say(res::kIdsNoMemory));

  CNewDwg dwg;
  if (std::string uncreated = SetUpDrawing(dwg, options); !uncreated.empty()) return Failure(uncreated);

  RunTracedFileHook(traced, -1);
  RunStageHook("read");
  BitmapPtr bitmap = ReadTraceBitmap(traced, nullptr, &error);
  if (stop.UserStopped()) return Stopped();
  if (!bitmap) return Failure(msg::EngineFailed(res::kIdsPictureUnprepared, input, error));

  // "Stop" while tracing leaves nothing worth saving: no file is written, so an existing drawing
  // of that name stays as it was. A stop while the paths are written keeps those written so far.
  std::string failure;
  const StepEnd end = TraceIntoDrawing(std::move(bitmap), *trace_options, dwg, stop, 0, input, {}, &failure);
  if (end == StepEnd::kFailed) return Failure(failure);
  if (end == StepEnd::kStoppedTracing ||
      (end == StepEnd::kStopped && dwg.m_pDb->entities(dwg.m_pDb->model_space()).empty())) {
    ReleaseInBackground(std::move(dwg.m_pDb));
    return Stopped();
  }
  trace_options.reset();
  return SaveDrawing(dwg, output, run, stop, end == StepEnd::kStopped);
}

int ConvertLargeImageLocked(const std::string& temp, const std::string& output, uint32_t width,
                            uint32_t height, const ConversionOptions& options, ConversionProgress* progress,
                            ConversionResult& result, std::optional<int> threshold, ProgressRun* started,
                            const ConversionStop* stopping) {
  result = ConversionResult{};
  if (::access(temp.c_str(), F_OK) != 0) {
    result.message = msg::Failed(res::kIdsPictureUnprepared, temp, "the flattened picture is missing");
    return -2;
  }
  if (width == 0 || height < static_cast<uint32_t>(kStripCount)) {
    result.message = msg::Failed(res::kIdsPictureUnprepared, {}, "the picture is too small to be cut into strips");
    return -2;
  }

  // As in one piece, "Ignore differences in color" traces the black-and-white copy, which has a
  // white background: each strip is cut from the copy of the whole picture.
  const bool black_and_white = options.m_bIgnoreColor != 0;
  const bool white_background = black_and_white || options.m_bWhiteBackground != 0;
  TraceOptionsPtr trace_options = NewTraceOptions(options.m_bCenterline != 0, white_background);
  if (!trace_options) {
    result.message = Say(res::kIdsNoMemory);
    return -3;
  }
  CNewDwg dwg;
  dwg.ResetDatabase();
  if (std::string uncreated = SetUpDrawing(dwg, options); !uncreated.empty()) {
    result.message = uncreated;
    return -3;
  }
  if (input_reader_for_name(temp.c_str()) == nullptr) {
    result.message = Say(res::kIdsTracingFailed, temp, "Unsupported input format");
    return -2;
  }

  std::string refusal = SizeRefusal(width, StripSpanOf(height, kStripCount - 1).rows);
  if (!refusal.empty()) {
    result.message = refusal;
    return -1;
  }

  std::string error;
  TemporaryFiles temporaries;
  const std::string strip_file = temporaries.Reserve(StripFileName(temp), &error, output);
  if (strip_file.empty()) {
    result.message = msg::Failed(res::kIdsNoTemporaryFile, temp, error);
    return -1;
  }

  // Called from a conversion in one piece, the progress display runs already.
  std::optional<ProgressRun> own_run;
  std::optional<ConversionStop> own_stop;
  std::optional<imaging::StopScope> imaging_stops;
  if (!started) {
    RunStageHook("progress");
    own_run.emplace(progress);
    own_stop.emplace(progress);
    const ConversionStop* s = &*own_stop;
    imaging_stops.emplace([s] { return s->UserStopped(); });
  }
  ProgressRun& run = started ? *started : *own_run;
  const ConversionStop& stop = stopping ? *stopping : *own_stop;
  RunStageHook(black_and_white ? "histogram" : "cut");
  imaging::FlattenedStrips strips;
  imaging::Status opened = strips.Open(temp, black_and_white, options.m_bWhiteBackground == 0, threshold);
  if (opened && (strips.width() != width || strips.height() != height))
    opened = imaging::Status::Error("the flattened picture is not of the picture's size");
  if (stop.UserStopped()) {
    result = Stopped();
    return 0;
  }
  if (!opened) {
    result.message = msg::Failed(res::kIdsPictureUnprepared, temp, opened.message, temp);
    return -1;
  }

  // The strips traced so far are not saved; they are freed on a thread of their own.
  const auto stopped = [&] {
    ReleaseInBackground(std::move(dwg.m_pDb));
    result = Stopped();
    return 0;
  };
  for (int i = 0; i < kStripCount; ++i) {
    const auto [top, rows] = StripSpanOf(height, i);
    const std::string where = msg::StripOf(i + 1, kStripCount);
    // A drawing of some of the strips is not the picture: "Stop" during any strip saves nothing.
    if (stop.UserStopped()) {
      return stopped();
    }
    RunStageHook("cut");
    imaging::Status cut = strips.Cut(top, rows, strip_file);
    if (!cut && stop.UserStopped()) {
      return stopped();
    }
    if (!cut) {
      result.message = msg::Failed(res::kIdsPictureUnprepared, where, cut.message, strip_file);
      return -1;
    }
    RunTracedFileHook(strip_file, i);
    RunStageHook("read");
    BitmapPtr bitmap = ReadTraceBitmap(strip_file, trace_options->background, &error);
    if (stop.UserStopped()) {
      return stopped();
    }
    if (!bitmap) {
      result.message = msg::EngineFailed(res::kIdsPictureUnprepared, where, error);
      return -1;
    }
    std::string failure;
    switch (TraceIntoDrawing(std::move(bitmap), *trace_options, dwg, stop, -static_cast<double>(top), where, where,
                             &failure)) {
      case StepEnd::kWritten:
        break;
      case StepEnd::kStopped:
      case StepEnd::kStoppedTracing:
        return stopped();
      case StepEnd::kFailed:
        result.message = failure;
        return -1;
    }
    // The strip file stays reserved for the next strip and goes with the other temporaries.
  }
  trace_options.reset();
  result = SaveDrawing(dwg, output, run, stop);
  if (result.stopped) return 0;
  return result.ok ? 1 : -3;
}

// The progress dialog as a conversion's progress display.
class WaitDialogProgress : public ConversionProgress {
 public:
  void StartProgress() override { dialog_.StartProgress(); }
  void StopProgress() override { dialog_.StopProgress(); }
  const StopObject* GetStopObject() const override { return &dialog_; }

 private:
  cWaitDialog dialog_;
};

}  // namespace

std::unique_ptr<ConversionProgress> MakeWaitDialogProgress() { return std::make_unique<WaitDialogProgress>(); }

ConversionResult ConvertImage(const std::string& input, const std::string& output,
                              const ConversionOptions& options, ConversionProgress* progress) {
  return Guarded([&] {
    ConversionResult result = ConvertImageLocked(input, output, options, progress);
    RunStageHook("done");
    return result;
  });
}

ConversionResult ConvertImage(const std::string& input, const std::string& output,
                              const ConversionOptions& options) {
  std::unique_ptr<ConversionProgress> progress = MakeWaitDialogProgress();
  return ConvertImage(input, output, options, progress.get());
}

imaging::Status MakeMonochromeCopy(const std::string& temp, const std::string& copy, int white_background) {
  return imaging::MakeBlackAndWhiteCopy(temp, copy, !white_background);
}

int ConvertLargeImage(const std::string& temp, const std::string& output, uint32_t width, uint32_t height,
                      const ConversionOptions& options, ConversionResult* result, ConversionProgress* progress) {
  int code = -1;
  ConversionResult out = Guarded([&] {
    ConversionResult r;
    code = ConvertLargeImageLocked(temp, output, width, height, options, progress, r);
    return r;
  });
  if (result) *result = std::move(out);
  return code;
}

bool NeedsStrips(uint32_t width, uint32_t height) {
  return static_cast<uint64_t>(width) * height > StripPixelThreshold();
}

StripSpan StripSpanOf(uint32_t height, int index) {
  const uint32_t strip_rows = height / kStripCount;
  const uint32_t top = static_cast<uint32_t>(index) * strip_rows;
  return {top, index == kStripCount - 1 ? height - top : strip_rows};
}

void OnTraceMessage(const char* text, int type, void* client_data) {
  if (type != 1 && type != 2) {
    OnTraceMessage("Wrong type of msg", 1, client_data);
    return;
  }
  const char* shown = text ? text : "";
  std::fprintf(stderr, "%s\n", shown);
  auto* messages = static_cast<TraceMessages*>(client_data);
  if (!messages) return;
  if (type == 1) {
    if (!messages->has_fatal) messages->fatal = shown;
    messages->has_fatal = true;
  } else {
    messages->warning = shown;
  }
}

std::string TemporaryBitmapName(const std::string& input) {
  const size_t dot = LastDotInFileName(input);
  return (dot == std::string::npos ? input : input.substr(0, dot)) + "1.bmp";
}

std::string MonochromeCopyName(const std::string& temp) {
  const size_t start = FileNameStart(temp);
  std::string name = temp.substr(start);
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (name.compare(i, 4, ".bmp") == 0) {
      out += "_1.bmp";
      i += 4;
    } else {
      out += name[i++];
    }
  }
  return temp.substr(0, start) + out;
}

std::string StripFileName(const std::string& temp) {
  const size_t dot = LastDotInFileName(temp);
  if (dot == std::string::npos) return temp + "_1";
  return temp.substr(0, dot) + "_1" + temp.substr(dot);
}

std::string ReserveTemporaryFile(const std::string& wanted, std::string* error, const std::string& avoid) {
  const size_t start = FileNameStart(wanted);
  const size_t dot = LastDotInFileName(wanted);
  std::string stem = dot == std::string::npos ? wanted : wanted.substr(0, dot);
  // A name longer than the folder allows, or making a longer path than the system takes, takes a
  // short form there; when even that is too long, the caller may look elsewhere.
  const long most = ::pathconf(start == 0 ? "." : wanted.substr(0, start).c_str(), _PC_NAME_MAX);
  const size_t name_max = most > 0 ? static_cast<size_t>(most) : 255;
  constexpr size_t kLongestPath = PATH_MAX - 1;
  const bool too_long = wanted.size() - start > name_max || wanted.size() > kLongestPath;
  if (too_long || stem.size() - start + 10 > name_max || stem.size() + 10 > kLongestPath)
    stem = wanted.substr(0, start) + "linnet";
  if (stem.size() + 10 > kLongestPath) {
    if (error) *error = std::strerror(ENAMETOOLONG);
    errno = ENAMETOOLONG;
    return {};
  }
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string name =
        attempt == 1 && !too_long ? wanted : stem + "-" + std::to_string(attempt) + ".bmp";
    if (PathExists(name) || NamesTheOutput(name, avoid)) continue;
    // Owner-only: the temporaries hold the user's picture, whatever the picture's own mode.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      const int reason = errno;
      if (error) *error = std::strerror(reason);
      errno = reason;  // for the caller, who may look elsewhere
      return {};
    }
  }
  if (error) *error = "no free file name";
  return {};
}

uint64_t StripPixelThreshold() { return g_stripThreshold.load(); }

void SetStripPixelThresholdForTesting(uint64_t pixels) {
  g_stripThreshold.store(pixels == 0 ? kStripPixelThreshold : pixels);
}

void SetTracedFileHookForTesting(std::function<void(const std::string& path, int strip)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_tracedFileHook = std::move(hook);
}

void SetStageHookForTesting(std::function<void(const char* stage)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_stageHook = std::move(hook);
}

void SetAvailableMemoryHookForTesting(std::function<int64_t()> hook) {
  std::lock_guard<std::mutex> lock(g_memoryHookMutex);
  g_availableMemoryHook = std::move(hook);
}

std::mutex& ConversionMutex() { return g_conversionMutex; }

TraceBitmap* ReadBitmapForTracing(const std::string& path, std::string* error) {
  return ReadTraceBitmap(path, nullptr, error).release();
}
