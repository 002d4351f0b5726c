// The string table defined in res/: short texts in English and French, looked up by number.
#pragma once

#include <span>

#include "platform/resources.h"

namespace res {

struct StringResource {
  int id;
  const char* english;  // UTF-8
  const char* french;   // UTF-8; nullptr when the English text serves both languages
};

// Every string, in the order of their numbers.
std::span<const StringResource> string_resources();

// The text of a string in a language (the English one when there is no French one), or "" when
// there is no string of that number.
const char* load_string(int id, platform::Language language);
inline const char* load_string(int id) { return load_string(id, platform::resource_language()); }

}  // namespace res
