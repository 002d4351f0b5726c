// A file written beside its target under a fresh name and renamed over the target only once it is
// complete, so a failed or interrupted save leaves an existing file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace kit {

class TempFile {
 public:
  // Creates the file exclusively (never opening an existing one) in the target's folder. Throws
  // kit::Error (FileError) when no file can be made there.
  explicit TempFile(const std::string& target);
  // Removes the file unless it was committed.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::FILE* file() const { return f_; }
  // Flushes the file to disk, closes it and renames it over the target. Throws kit::Error
  // (FileError) when any step fails; the file is then removed by the destructor.
  void commit(const std::string& target);

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
};

}  // namespace kit
