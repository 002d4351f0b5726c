/*
 * Keeps the most serious kind of message reported so far in a TraceStatus and hands each message
 * text to the caller's callback. A null status ignores every report.
 */
#include "trace/status.h"

TraceStatus trace_status_new(TraceMessageFn callback, void* client_data) {
  return TraceStatus{TRACE_MSG_NONE, callback, client_data};
}

bool trace_status_has_fatal(const TraceStatus* status) {
  return status != nullptr && status->type == TRACE_MSG_FATAL;
}

static void report(TraceStatus* status, const char* text, int type) {
  if (status == nullptr) return;
  // A fatal status stays fatal: a later warning must not hide the earlier failure.
  if (status->type != TRACE_MSG_FATAL) status->type = type;
  // The callback hears every message, even warnings that come after a fatal one, while the type
  // stays fatal.
  if (status->callback != nullptr) status->callback(text, type, status->client_data);
}

void trace_status_fatal(TraceStatus* status, const char* text) {
  report(status, text, TRACE_MSG_FATAL);
}

void trace_status_warning(TraceStatus* status, const char* text) {
  report(status, text, TRACE_MSG_WARNING);
}
