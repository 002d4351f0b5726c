// What the imaging layer's own readers of picture files share: a file closed when it goes out of
// scope, its size, reads at an offset, numbers of either byte order, and the reason given for a
// picture whose data is damaged or cut short.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "imaging/status.h"

namespace imaging {

// What a picture whose data is cut short or missing is called.
inline constexpr const char* kDamagedPicture = "the picture is damaged or incomplete";

namespace detail {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t Le32(const uint8_t* at) { return Le16(at) | static_cast<uint32_t>(Le16(at + 2)) << 16; }
inline uint16_t Be16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
inline uint32_t Be32(const uint8_t* at) { return static_cast<uint32_t>(Be16(at)) << 16 | Be16(at + 2); }

inline Status Damaged(const std::string& path, const std::string& why) {
  return Status::Error("cannot read " + path + ": " + kDamagedPicture + " (" + why + ")");
}

// The file's size, or -1.
inline int64_t FileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return -1;
  return info.st_size;
}

// Reads up to `size` bytes at `offset`; the count read.
inline size_t ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(out, 1, size, file);
}

}  // namespace detail
}  // namespace imaging
