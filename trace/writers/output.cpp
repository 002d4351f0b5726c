#include <cstdlib>
#include <cstring>
#include <ctime>

#include "trace/writers/writers.h"

void spline_path_for_each_segment(const SplinePath* path, SplineSegmentVisitor visit, void* user_data) {
  for (uint32_t i = 0; i < path->count; ++i) visit(path, &path->data[i], i, user_data);
}

void spline_set_for_each_path(const SplineSet* set, SplinePathVisitor visit, void* user_data) {
  for (uint32_t i = 0; i < set->count; ++i) visit(set, &set->data[i], i, user_data);
}

const char* library_version_text(uint8_t) { return "Limnor version "; }

char* creation_date_text() {
  char* text = static_cast<char*>(std::malloc(26));
  if (text == nullptr) return nullptr;
  std::time_t now = std::time(nullptr);
  // ctime's form is English whatever the locale; ctime_r needs 26 bytes.
  if (ctime_r(&now, text) == nullptr) std::strcpy(text, "Thu Jan  1 00:00:00 1970");
  text[24] = '\0';
  return text;
}
