// A file written beside its target under a fresh name and renamed over the target only once it is
// complete, so a failed or interrupted save leaves an existing file as it was.
//
// Only a regular file is replaced, and it keeps its permission bits, and its owner and group where
// the process may set them. The replacement is a new file: another hard link to the old one keeps
// the old contents. A symbolic link has the file it points to written instead (the link stays).
// Anything else at the target (a folder, a FIFO, a device) and a file without write permission
// are refused before anything is written.
#pragma once

#include <cstdio>
#include <string>

namespace kit {

class TempFile {
 public:
  // Checks the target and creates the file exclusively (never opening an existing one) in the
  // folder of the file that will be replaced. Throws kit::Error (FileError) when the target may
  // not be replaced or no file can be made there.
  explicit TempFile(const std::string& target);
  // Removes the file unless it was committed.
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::FILE* file() const { return f_; }
  // The temporary file's path.
  const std::string& path() const { return path_; }
  // Flushes the file to disk, closes it and renames it over the target given to the constructor
  // (the file a symbolic link there points to). Throws kit::Error (FileError) when any step
  // fails; the file is then removed by the destructor.
  void commit(const std::string& target);

 private:
  std::string path_;
  std::string replaced_;  // the file that commit replaces
  std::FILE* f_ = nullptr;
  int slot_ = -1;  // in the registry of files removed on a termination signal
};

// The file a save to `target` replaces: the target itself, or the file its chain of symbolic
// links ends at (which need not exist yet). Throws kit::Error (FileError) when the target may not
// be replaced: it ends in '/', names a folder, a FIFO, a device or a socket, a link loop, or a
// file without write permission (by its permission bits, which also holds for the superuser).
std::string replaceable_target(const std::string& target);

}  // namespace kit
