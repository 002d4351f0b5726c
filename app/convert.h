// The conversion driver: one input picture in, one drawing file out.
//
// A conversion reads the picture's size, flattens it onto white into a temporary 32-bit BMP beside
// the input, optionally makes a black-and-white copy, traces the bitmap (or, above the strip
// threshold, eight horizontal strips of it), writes the paths into a drawing and saves it. It runs
// on a worker thread and touches no window: what happened comes back as a ConversionResult, and
// the GUI thread decides what to show (the failure's message, or the offer to view the drawing).
//
// Temporary files never name an existing file or the input, and are deleted on every way out.
// They lie beside the input, or in the user's temporary folder when the input's folder cannot be
// written.
// A fatal message of the tracing engine ends the conversion, never the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/conversion_options.h"
#include "imaging/status.h"
#include "kit/database.h"
#include "trace/bitmap.h"
#include "trace/stop.h"

// Pictures of more pixels than this are traced in strips.
inline constexpr uint64_t kStripPixelThreshold = 200'000'000;
inline constexpr int kStripCount = 8;
// The tracer's bitmaps hold at most this many pixels in each direction.
inline constexpr uint32_t kMaxTraceSide = 65535;

// What one conversion came to.
struct ConversionResult {
  bool ok = false;
  // Why the conversion failed, for a person; empty on success.
  std::string message;
  // "Stop" came before any path was written, during any strip of a large picture, or during the
  // save of a whole drawing: nothing was saved, a drawing of that name is as it was (ok is false,
  // message empty).
  bool stopped = false;
  // A drawing was saved and can be offered for viewing.
  bool has_drawing = false;
  // "Stop" came while the paths were written: the saved drawing holds only the paths written
  // before it.
  bool partial = false;
  // The saved drawing, shared with the viewer; null unless has_drawing.
  std::shared_ptr<kit::Database> database;
};

// What a conversion shows while it works: started as the conversion begins (before the picture is
// read, so that "Stop" is there from the first step on), stopped once the drawing is saved (or the
// conversion failed or was stopped). Every step looks at its stop object at short intervals (the
// picture's decoding, each BMP row written or read, the tracing engine, the drawing writer, the
// save); StopRequested is the drawing writer's stop test.
class ConversionProgress {
 public:
  virtual ~ConversionProgress() = default;
  virtual void StartProgress() = 0;
  virtual void StopProgress() = 0;
  virtual const StopObject* GetStopObject() const = 0;
  virtual bool StopRequested() const { return stop_requested(GetStopObject()); }
};

// The "Converting, please wait..." dialog with its "Stop" button, run on the GUI thread.
std::unique_ptr<ConversionProgress> MakeWaitDialogProgress();

// Converts the picture at `input` into the drawing file `output` with the dialog's settings. With
// a null progress nothing is shown and nothing can stop the conversion. Call it on a worker thread
// while the GUI thread runs its event loop: the progress dialog opens there. One conversion runs
// at a time; a second call waits for the first.
ConversionResult ConvertImage(const std::string& input, const std::string& output,
                              const ConversionOptions& options, ConversionProgress* progress);
// The same with the progress dialog.
ConversionResult ConvertImage(const std::string& input, const std::string& output,
                              const ConversionOptions& options);

// Writes the black-and-white copy of the bitmap `temp` at `copy`, negated first when the
// picture's background is black, so that the copy always has a white background.
imaging::Status MakeMonochromeCopy(const std::string& temp, const std::string& copy,
                                   int white_background);

// Traces the temporary bitmap `temp` of width x height pixels in kStripCount horizontal strips into
// one drawing and saves it at `output`, with the same settings, progress display and stop as a
// picture in one piece: each strip is cut from the black-and-white copy of the whole picture when
// the colours are ignored, and "Stop" during any strip ends the conversion with nothing saved.
// Returns 1 when the drawing was saved, 0 when it was stopped, -1 when a strip could not be read,
// traced or written (nothing is saved), -2 when `temp` is missing or unreadable, -3 when the
// drawing could not be made or saved; `result` (when given) receives the outcome.
int ConvertLargeImage(const std::string& temp, const std::string& output, uint32_t width,
                      uint32_t height, const ConversionOptions& options,
                      ConversionResult* result = nullptr, ConversionProgress* progress = nullptr);

// True when a picture of width x height pixels is traced in strips: more pixels than the strip
// threshold, counted in 64 bits.
bool NeedsStrips(uint32_t width, uint32_t height);

// Strip `index` (0 to kStripCount - 1) of a picture `height` rows high: its top row, counted from
// the top, and its rows. Every strip has height / kStripCount rows but the last, which takes the
// rest.
struct StripSpan {
  uint32_t top;
  uint32_t rows;
};
StripSpan StripSpanOf(uint32_t height, int index);

// Messages of the tracing engine during one conversion.
struct TraceMessages {
  std::string fatal;    // the first fatal message, empty when none
  std::string warning;  // the last warning
  bool has_fatal = false;
};

// The engine's message callback. Every message goes to the standard error stream; with a
// TraceMessages as client data, it is recorded there too. A fatal message never ends the process:
// the engine stops the stage that reported it and the driver ends the conversion.
void OnTraceMessage(const char* text, int type, void* client_data);

// ---- temporary names

// The flattened bitmap's name: the input's file name up to its last '.' (all of it when it has
// none) followed by "1.bmp", in the input's folder.
std::string TemporaryBitmapName(const std::string& input);
// The black-and-white copy's name: the file name with every ".bmp" replaced by "_1.bmp".
std::string MonochromeCopyName(const std::string& temp);
// The strip file's name: the file name up to its last '.', then "_1", then the extension.
std::string StripFileName(const std::string& temp);
// Creates an empty file under `wanted`, or, when that names an existing file or the drawing to be
// saved at `avoid`, under another name ending in ".bmp" in the same folder, and returns its name;
// the file is created exclusively, so it never was somebody else's. A name too long for the folder
// takes a short form there. Empty with a reason in `error` when no file can be created.
std::string ReserveTemporaryFile(const std::string& wanted, std::string* error, const std::string& avoid = {});

// Why the drawing cannot be saved at `output` for the picture at `input`, as a message; empty when
// it can: the name ends in '/', it is the input itself (by any name), or it is something other than
// a regular file (a folder, a FIFO, a device) or a read-only file. A symbolic link counts as the
// file it points to.
std::string OutputRefusal(const std::string& input, const std::string& output);

// ---- test seams

// The strip threshold in force (kStripPixelThreshold unless a test lowered it).
uint64_t StripPixelThreshold();
// Sets the threshold for tests; 0 restores kStripPixelThreshold.
void SetStripPixelThresholdForTesting(uint64_t pixels);
// Called with the path of each bitmap about to be read for tracing, once it is written: the strip
// file with the strip's index, or the whole picture's bitmap with -1. Null removes the hook.
void SetTracedFileHookForTesting(std::function<void(const std::string& path, int strip)> hook);
// Called as each stage of a one-piece conversion begins, with the stage's name ("progress", "load",
// "flatten", "monochrome", "read", "trace", "write", "save"; the strip path's "histogram" once and
// "cut", "read", "trace", "write" for every strip), and with "done" once the temporaries are gone;
// the benchmark times the stages with it. Null removes the hook.
void SetStageHookForTesting(std::function<void(const char* stage)> hook);
// Stands in for the memory the system can still give a conversion, in bytes (a negative answer:
// the real amount). A conversion that sees less than its reserve ends with the message of memory
// running out. Null removes the hook.
void SetAvailableMemoryHookForTesting(std::function<int64_t()> hook);

// Where the memory the system can still give a process is read: what the machine has available
// (as /proc/meminfo), the control groups the process lies in (as /proc/self/cgroup) and where
// their hierarchies are mounted (as /proc/self/mountinfo).
struct MemorySources {
  std::string meminfo = "/proc/meminfo";
  std::string cgroups = "/proc/self/cgroup";
  std::string mounts = "/proc/self/mountinfo";
};
// The bytes the system can still give: the least of MemAvailable and, for the process's control
// group and every group above it in each hierarchy that accounts memory (version 1 with the
// memory controller, or version 2), its limit beside what it holds, less the file pages it holds
// unused. A conversion watches this against its reserve.
uint64_t AvailableMemoryFrom(const MemorySources& sources);

// ---- shared with the piece conversion

// The lock under which conversions take turns (the tracing engine keeps process-wide state).
std::mutex& ConversionMutex();
// Reads a bitmap file with the engine's reader for tracing: a new bitmap the caller frees with
// bitmap_free, or null with the reason in `error`.
TraceBitmap* ReadBitmapForTracing(const std::string& path, std::string* error);
