// Small helpers shared by the engine and its callers: file-name suffixes, case-blind comparison,
// files that end the process on failure, the trace log, and large scratch blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// Scratch blocks of at least this size are mapped straight from the system and asked for in huge
// pages where it offers them: the C library maps blocks this large afresh for every call anyway,
// and on the engine's pixel arrays the faults and page-table misses of small pages cost more than
// the work done on them. Smaller blocks belong on the heap, which hands freed memory out again
// without new faults.
constexpr size_t huge_block_bytes = size_t{32} << 20;
// A zero-filled mapped block of `size` bytes with the huge-page hint (a hint only: without it the
// block works the same); null when it cannot be mapped.
void* map_huge_block(size_t size);
void unmap_huge_block(void* block, size_t size);

// How many times, on this thread, an array could not grow (memory ran out, or a count would pass
// 32 bits), so that the element appended was lost. The append helpers return nothing; the tracing
// pipeline compares this count before and after its stages, and a change is its fatal "not
// enough memory": a trace that lost an element never passes for a whole one.
//
// The count itself is a thread-local of util.cpp, reached only there: code of another file that
// names a thread-local of an executable gets, from GCC with -fsanitize=null, a null test of its
// address that the linker's rewriting of the thread-local access leaves reading stale flags, so
// that it reports a null pointer that is none.
uint64_t grow_array_failure_count();
// Counts one lost element. Called on the failure path only.
void note_grow_array_failure();

// Grows a realloc'd array geometrically (doubling, at least `minimum` elements) so that `needed`
// elements fit, and a long run of appends costs linear time. An array whose capacity was never
// recorded counts its size as capacity. False, with the array unchanged, when memory runs out or
// `needed` passes what a 32-bit count holds.
template <typename T>
bool grow_array(T** data, uint32_t* capacity, uint32_t count, size_t needed, size_t minimum = 4) {
  const size_t have = *capacity < count ? count : *capacity;
  if (*data != nullptr && needed <= have) return true;
  size_t grown = have * 2;
  if (grown < needed) grown = needed;
  if (grown < minimum) grown = minimum;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  if (needed > grown) {
    note_grow_array_failure();
    return false;
  }
  void* resized = std::realloc(*data, grown * sizeof(T));
  if (resized == nullptr) {
    note_grow_array_failure();
    return false;
  }
  *data = static_cast<T*>(resized);
  *capacity = static_cast<uint32_t>(grown);
  return true;
}
