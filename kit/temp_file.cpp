#include "kit/temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "kit/error.h"

namespace kit {

TempFile::TempFile(const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path t(target);
  const fs::path dir = t.parent_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100 && !f_; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    path_ = (dir / ("." + t.filename().string() + suffix)).string();
    f_ = std::fopen(path_.c_str(), "wbx");  // "x": fails rather than open an existing file
    if (!f_ && errno != EEXIST) break;
  }
  if (!f_) {
    const int err = errno;
    path_.clear();
    throw Error(ErrorCode::FileError, "cannot create a file in the folder of " + target + ": " + std::strerror(err));
  }
}

TempFile::~TempFile() {
  if (f_) std::fclose(f_);
  if (!path_.empty()) std::remove(path_.c_str());
}

void TempFile::commit(const std::string& target) {
  errno = 0;
  bool ok = std::fflush(f_) == 0 && std::ferror(f_) == 0 && fsync(fileno(f_)) == 0;
  const int err = errno;
  ok = (std::fclose(f_) == 0) && ok;
  f_ = nullptr;
  if (!ok) throw Error(ErrorCode::FileError, "cannot write " + target + ": " + std::strerror(err ? err : EIO));
  if (std::rename(path_.c_str(), target.c_str()) != 0)
    throw Error(ErrorCode::FileError, "cannot replace " + target + ": " + std::strerror(errno));
  path_.clear();
}

}  // namespace kit
