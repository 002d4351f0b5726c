// Messages, progress and cancellation: how the tracing engine talks back to its caller.
// The engine never throws; every stage that can fail reports through one TraceStatus.
#pragma once

// Message types. A status holds the kind of the most serious message reported so far.
enum : int {
  TRACE_MSG_NONE = 0,
  TRACE_MSG_FATAL = 1,
  TRACE_MSG_WARNING = 2,
};

// (message text, type, client data). Type 1 is fatal, 2 a warning.
using TraceMessageFn = void (*)(const char* message, int type, void* client_data);
// (fraction done from 0 to 1, client data). May be null.
using TraceProgressFn = void (*)(float fraction, void* client_data);
// (client data) -> true asks the engine to cancel. May be null.
using TraceCancelFn = bool (*)(void* client_data);

struct TraceStatus {
  int type;                // TRACE_MSG_NONE, TRACE_MSG_FATAL or TRACE_MSG_WARNING
  TraceMessageFn callback; // may be null
  void* client_data;
};

TraceStatus trace_status_new(TraceMessageFn callback, void* client_data);
bool trace_status_has_fatal(const TraceStatus* status);
// Reports a fatal message: the type becomes fatal and the callback, if any, is called.
void trace_status_fatal(TraceStatus* status, const char* text);
// Reports a warning. A status that already holds a fatal message stays fatal.
void trace_status_warning(TraceStatus* status, const char* text);
