#include "imaging/messages.h"

#include "imaging/data_checks.h"

#include <FreeImage.h>
#include <dlfcn.h>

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

void OnFreeImageMessage(FREE_IMAGE_FORMAT format, const char* text) {
  std::string line;
  if (format != FIF_UNKNOWN) {
    if (const char* name = FreeImage_GetFormatFromFIF(format)) {
      line = name;
      line += ": ";
    }
  }
  line += text ? text : "";
  detail::Report(line);
}

// libtiff's handler type; its header is not needed for two function pointers.
using TiffHandler = void (*)(const char* module, const char* format, va_list args);
using TiffSetHandler = TiffHandler (*)(TiffHandler);

void OnTiffMessage(const char* module, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  std::string line = "TIFF: ";
  if (module) {
    line += module;
    line += ": ";
  }
  line += text;
  detail::Report(line);
}

// libtiff is loaded with FreeImage (it is one of its codecs), so its handler setters are found
// in the process by name. When they are absent, TIFF support is absent too.
void InstallTiffHandlers() {
  static const auto set_warning =
      reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetWarningHandler"));
  static const auto set_error =
      reinterpret_cast<TiffSetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"));
  if (set_warning) set_warning(OnTiffMessage);
  if (set_error) set_error(OnTiffMessage);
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

void Report(std::string_view text) {
  // Called from inside the decoders' C code: nothing may be thrown back through it.
  try {
    if (innermost_capture) {
      innermost_capture->last_.assign(text);
      if (innermost_capture->data_ended_.empty() && DecoderSaysDataEnded(text))
        innermost_capture->data_ended_.assign(text);
    }
  } catch (...) {
  }
  try {
    std::lock_guard lock(sink_mutex);
    if (Sink()) Sink()(text);
  } catch (...) {
  }
}

}  // namespace detail
}  // namespace imaging
