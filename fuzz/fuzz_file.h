// The fuzz targets hand their bytes to the readers through a file, as the program does: a path of
// the target's own in the temporary folder, and the bytes written there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// "$TMPDIR/<name>_<process id><extension>", in /tmp when TMPDIR is not set.
inline std::string fuzz_path(const char* name, const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "_" + std::to_string(getpid()) + extension;
}

// Writes the bytes at `path`, replacing what was there; false when the file cannot be made.
inline bool write_fuzz_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  return true;
}
