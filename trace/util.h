// Small helpers shared by the engine and its callers: file-name suffixes, case-blind comparison,
// files that end the process on failure, and the trace log.
#pragma once

#include <cstddef>
#include <cstdio>

// The text just past the name's last '.', when that dot lies after the last folder separator
// ('/' or '\\'); null otherwise. A name ending in '.' gives the empty suffix.
const char* file_suffix(const char* name);
// The name itself when it has a suffix, else a new string "name.suffix".
const char* add_default_suffix(const char* name, const char* suffix);
// A new string: the name up to and including its last '.', then the suffix ("name.suffix" when
// the name has no suffix).
char* replace_suffix(const char* name, const char* suffix);
// The name itself without a suffix; null when its last '.' is its first character; else a new
// string without the dot and the suffix.
const char* strip_suffix(const char* name);
// A new string of text[start..end] inclusive, end lowered to the last index. When end then lies
// below start, or the text is empty, the shared empty string (never to be freed) is returned.
char* substring_copy(const char* text, size_t start, size_t end);
// The shared empty string returned by substring_copy.
extern char shared_empty_string[1];
// A new string of the three texts in a row.
char* join3(const char* first, const char* second, const char* third);
bool equal_ignoring_case(const char* a, const char* b);
bool equal_ignoring_case_n(const char* a, const char* b, size_t n);
// atoi of the text; a negative value prints a fatal message and ends the process with code 1.
int parse_positive_number(const char* text);

// "-" is the standard input; any other name is opened with fopen. Failure ends the process with
// errno as the exit code after perror(name).
FILE* open_file_or_exit(const char* name, const char* mode);
void close_file_or_exit(FILE* file, const char* name);
void seek_file_or_exit(FILE* file, long offset, int origin, const char* name);

// The engine's diagnostic stream: null unless a caller sets it; stages write to it only when set.
extern FILE* trace_log;
void flush_trace_log();
// printf to the trace log when it is set.
void trace_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* library_home_text();
