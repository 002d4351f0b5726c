#include "trace/util.h"

namespace {
thread_local uint64_t grow_array_failures = 0;
}  // namespace

uint64_t grow_array_failure_count() { return grow_array_failures; }

void note_grow_array_failure() { ++grow_array_failures; }

#include <sys/mman.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

FILE* trace_log = nullptr;
char shared_empty_string[1] = {'\0'};

static char* dup_range(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

const char* file_suffix(const char* name) {
  if (name == nullptr) return nullptr;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return nullptr;
  // Both separators count: '/' on this platform, '\\' in names that came from elsewhere.
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  const char* separator = slash > backslash ? slash : backslash;
  if (separator != nullptr && dot < separator) return nullptr;
  return dot + 1;
}

const char* add_default_suffix(const char* name, const char* suffix) {
  if (file_suffix(name) != nullptr) return name;
  return join3(name, ".", suffix);
}

char* replace_suffix(const char* name, const char* suffix) {
  const char* old_suffix = file_suffix(name);
  if (old_suffix == nullptr) return join3(name, ".", suffix);
  char* stem = dup_range(name, static_cast<size_t>(old_suffix - name));
  if (stem == nullptr) return nullptr;
  char* result = join3(stem, suffix, "");
  std::free(stem);
  return result;
}

const char* strip_suffix(const char* name) {
  const char* suffix = file_suffix(name);
  if (suffix == nullptr) return name;
  const char* dot = suffix - 1;
  if (dot == name) return nullptr;
  return dup_range(name, static_cast<size_t>(dot - name));
}

char* substring_copy(const char* text, size_t start, size_t end) {
  size_t length = std::strlen(text);
  if (length == 0) return shared_empty_string;
  if (end > length - 1) end = length - 1;
  if (end < start) return shared_empty_string;
  return dup_range(text + start, end - start + 1);
}

char* join3(const char* first, const char* second, const char* third) {
  size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(third);
  char* result = static_cast<char*>(std::malloc(a + b + c + 1));
  if (result == nullptr) return nullptr;
  std::memcpy(result, first, a);
  std::memcpy(result + a, second, b);
  std::memcpy(result + a + b, third, c);
  result[a + b + c] = '\0';
  return result;
}

static int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool equal_ignoring_case(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

bool equal_ignoring_case_n(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

int parse_positive_number(const char* text) {
  int value = std::atoi(text);
  if (value >= 0) return value;
  std::fputs("fatal: ", stderr);
  std::fprintf(stderr, "I expected a positive number, not %d", value);
  std::fputs(".\n", stderr);
  if (trace_log != nullptr) {
    std::fputs("fatal: ", trace_log);
    std::fprintf(trace_log, "I expected a positive number, not %d", value);
  }
  std::exit(1);
}

FILE* open_file_or_exit(const char* name, const char* mode) {
  if (std::strcmp(name, "-") == 0) return stdin;
  FILE* file = std::fopen(name, mode);
  if (file == nullptr) {
    int code = errno;
    std::perror(name);
    std::exit(code);
  }
  return file;
}

void close_file_or_exit(FILE* file, const char* name) {
  if (file == stdin) return;
  if (std::fclose(file) != 0) {
    int code = errno;
    std::perror(name);
    std::exit(code);
  }
}

void seek_file_or_exit(FILE* file, long offset, int origin, const char* name) {
  if (std::fseek(file, offset, origin) < 0) {
    int code = errno;
    std::perror(name);
    std::exit(code);
  }
}

void flush_trace_log() {
  if (trace_log != nullptr) std::fflush(trace_log);
}

void trace_log_printf(const char* format, ...) {
  if (trace_log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(trace_log, format, args);
  va_end(args);
}

const char* library_home_text() { return "web"; }

void* map_huge_block(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void unmap_huge_block(void* block, size_t size) {
  if (block != nullptr) munmap(block, size);
}
