// Drawing file format versions the kit writes, and the two file types.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kit {

// Ordered: a later version compares greater. One byte, as every object keeps one.
enum class Version : std::uint8_t { AC1014 = 21, AC1015 = 23, AC1018 = 25, AC1021 = 27, AC1024 = 29, AC1027 = 31 };

enum class FileType { Dwg = 0, Dxf = 1 };

// "AC1015" and so on.
const char* version_name(Version v);
// The release a version is known by, e.g. "R2000".
const char* version_release(Version v);
// The numeric code of a version (21 for AC1014 up to 31 for AC1027).
inline int version_code(Version v) { return static_cast<int>(v); }
std::optional<Version> version_from_name(std::string_view name);

inline constexpr Version kNewestVersion = Version::AC1027;
inline constexpr Version kAllVersions[] = {Version::AC1014, Version::AC1015, Version::AC1018,
                                           Version::AC1021, Version::AC1024, Version::AC1027};

}  // namespace kit
