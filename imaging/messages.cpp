#include "imaging/messages.h"

#include "imaging/data_checks.h"

#include <FreeImage.h>
#include <dlfcn.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace imaging {
namespace {

std::mutex sink_mutex;
WarningSink& Sink() {
  static WarningSink sink;
  return sink;
}

thread_local detail::MessageCapture* innermost_capture = nullptr;

// Both handlers are called from inside the decoders' C code: nothing may be thrown back
// through it.
void OnFreeImageMessage(FREE_IMAGE_FORMAT format, const char* text) try {
  std::string line;
  if (format != FIF_UNKNOWN) {
    if (const char* name = FreeImage_GetFormatFromFIF(format)) {
      line = name;
      line += ": ";
    }
  }
  line += text ? text : "";
  detail::Report(line);
} catch (...) {
  detail::ReportMemoryRanOut();
}

// libtiff's handler type; its header is not needed for two function pointers.
using TiffHandler = void (*)(const char* module, const char* format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void TiffMessage(const char* module, const char* format, va_list args, bool error) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  try {
    std::string line = "TIFF: ";
    // Some decoders name no module (an empty one, not none).
    if (module && *module) {
      line += module;
      line += ": ";
    }
    line += text;
    detail::Report(line, error);
  } catch (...) {
    detail::ReportMemoryRanOut();
  }
}
void OnTiffWarning(const char* module, const char* format, va_list args) { TiffMessage(module, format, args, false); }
void OnTiffError(const char* module, const char* format, va_list args) { TiffMessage(module, format, args, true); }

// FreeImage's TIFF codec says no more than this when a strip or tile could not be decoded (what
// went wrong, libtiff has said before it, where it has).
bool IsTiffCodecsParsingWarning(std::string_view text) {
  return text.find("parsing error. Image may be incomplete") != std::string_view::npos;
}

// libtiff is loaded with FreeImage (it is one of its codecs), so its handler setters are found
// in the process by name. When they are absent, TIFF support is absent too.
void InstallTiffHandlers() {
  static const auto set_warning =
      reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler"));
  static const auto set_error =
      reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"));
  if (set_warning) set_warning(OnTiffWarning);
  if (set_error) set_error(OnTiffError);
}

}  // namespace

void SetWarningSink(WarningSink sink) {
  std::lock_guard lock(sink_mutex);
  Sink() = std::move(sink);
}

namespace detail {

void InstallMessageHandlers() {
  static std::once_flag freeimage_once;
  std::call_once(freeimage_once, [] { FreeImage_SetOutputMessage(OnFreeImageMessage); });
  InstallTiffHandlers();
}

MessageCapture::MessageCapture() : outer_(innermost_capture) { innermost_capture = this; }

MessageCapture::~MessageCapture() { innermost_capture = outer_; }

bool DecoderSaysMemoryRanOut(std::string_view message) {
  // FreeImage's "Memory allocation failed" and "DIB allocation failed, ... a lack of memory",
  // libtiff's "No space for ...", "Out of memory", "Failed to allocate memory for ...",
  // libjpeg's "Insufficient memory", libpng's and zlib's "insufficient memory".
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* sign : {"memory", "no space for", "cannot allocate", "can't allocate", "failed to allocate"})
    if (lower.find(sign) != std::string::npos) return true;
  return false;
}

void ReportMemoryRanOut() {
  if (MessageCapture* capture = innermost_capture) capture->memory_ran_out_ = true;
}

void Report(std::string_view text, bool error) {
  // Called from inside the decoders' C code: nothing may be thrown back through it.
  if (MessageCapture* capture = innermost_capture) {
    try {
      if (DecoderSaysMemoryRanOut(text)) capture->memory_ran_out_ = true;
    } catch (...) {
      capture->memory_ran_out_ = true;
    }
  }
  try {
    if (MessageCapture* capture = innermost_capture) {
      // For the TIFF codec's own words the reason is libtiff's last error, or a plain one.
      const std::string said = !IsTiffCodecsParsingWarning(text) ? std::string(text)
                               : capture->last_error_.empty()    ? std::string(kUndecodable)
                                                                 : capture->last_error_;
      capture->last_ = said;
      if (error) capture->last_error_ = said;
      if (capture->data_ended_.empty() && DecoderSaysDataEnded(text)) capture->data_ended_ = said;
    }
  } catch (...) {
    ReportMemoryRanOut();
  }
  try {
    std::lock_guard lock(sink_mutex);
    if (Sink()) Sink()(text);
  } catch (...) {
  }
}

}  // namespace detail
}  // namespace imaging
