// The PNM and TGA entries of the input table. The application only ever hands the engine BMP
// files, so these readers report that the format is not read yet instead of guessing.
#include "trace/bitmap.h"

TraceBitmap read_pnm(const char* /*path*/, ReaderOptions* /*options*/, TraceMessageFn message,
                     void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  trace_status_fatal(&status, "pnm: this format is not supported yet");
  return bitmap_init(nullptr, 0, 0, 0);
}

TraceBitmap read_tga(const char* /*path*/, ReaderOptions* /*options*/, TraceMessageFn message,
                     void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  trace_status_fatal(&status, "tga: this format is not supported yet");
  return bitmap_init(nullptr, 0, 0, 1);
}
