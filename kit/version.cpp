#include "kit/version.h"

namespace kit {

const char* version_name(Version v) {
  switch (v) {
    case Version::AC1014: return "AC1014";
    case Version::AC1015: return "AC1015";
    case Version::AC1018: return "AC1018";
    case Version::AC1021: return "AC1021";
    case Version::AC1024: return "AC1024";
    case Version::AC1027: return "AC1027";
  }
  return "?";
}

const char* version_release(Version v) {
  switch (v) {
    case Version::AC1014: return "R14";
    case Version::AC1015: return "R2000";
    case Version::AC1018: return "R2004";
    case Version::AC1021: return "R2007";
    case Version::AC1024: return "R2010";
    case Version::AC1027: return "R2013";
  }
  return "?";
}

std::optional<Version> version_from_name(std::string_view name) {
  for (Version v : kAllVersions)
    if (name == version_name(v)) return v;
  return std::nullopt;
}

}  // namespace kit
