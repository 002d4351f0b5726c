#include "kit/temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>

#include "kit/error.h"
#include "kit/temp_registry.h"

namespace kit {
namespace {

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
  throw Error(ErrorCode::FileError, "cannot replace " + target + ": " + why);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

// True when the permission bits let this process write the file: the owner's bit for its owner,
// any write bit for the superuser, and otherwise what the system says.
bool writable(const std::string& path, const struct stat& info) {
  if (info.st_uid == geteuid()) return (info.st_mode & S_IWUSR) != 0;
  if (geteuid() == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return access(path.c_str(), W_OK) == 0;
}

// The name's longest component the folder allows.
long name_max(const std::filesystem::path& dir) {
  const long most = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : 255;
}

}  // namespace

std::string replaceable_target(const std::string& target) {
  namespace fs = std::filesystem;
  if (target.empty()) throw Error(ErrorCode::FileError, "no file name to save the drawing to");
  if (target.back() == '/') refuse(target, "the name ends in '/', which names a folder");
  std::string at = target;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0) {
      if (errno == ENOENT) return at;  // a new file
      refuse(target, std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode)) {
      if (links >= 40) refuse(target, "its symbolic links run in a loop");
      std::string to(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
      const ssize_t n = readlink(at.c_str(), to.data(), to.size());
      if (n < 0) refuse(target, std::strerror(errno));
      to.resize(static_cast<size_t>(n));
      const fs::path next(to);
      at = next.is_absolute() ? to : (fs::path(at).parent_path() / next).string();
      continue;
    }
    if (!S_ISREG(info.st_mode)) refuse(target, kind_of(info.st_mode));
    if (!writable(at, info)) refuse(target, "the file is read-only");
    return at;
  }
}

TempFile::TempFile(const std::string& target) {
  namespace fs = std::filesystem;
  replaced_ = replaceable_target(target);
  const fs::path t(replaced_);
  const fs::path dir = t.parent_path();
  // The replaced file's permission bits go to its successor.
  struct stat old {};
  const bool existed = stat(replaced_.c_str(), &old) == 0;
  // A hidden name after the target's, or a short one when that would be too long for the folder.
  const std::string name = t.filename().string();
  const bool short_form = static_cast<long>(name.size() + 16) > name_max(dir);
  std::random_device rd;
  temp_registry::BlockSignals created_and_recorded_together;
  for (int attempt = 0; attempt < 100 && !f_; ++attempt) {
    char suffix[32];
    const unsigned serial = static_cast<unsigned>(rd());
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", serial);
    // A path too long for the system takes a shorter hidden name in the same folder.
    const std::string folder = dir.empty() ? std::string() : dir.string() + (dir.string().back() == '/' ? "" : "/");
    path_ = temp_registry::fitting_path(folder, (short_form ? std::string(".drawing") : "." + name) + suffix, serial);
    if (path_.empty()) {
      errno = ENAMETOOLONG;
      break;
    }
    // "x": fails rather than open an existing file; "+": a writer may read back what it wrote.
    f_ = std::fopen(path_.c_str(), "w+bx");
    if (!f_ && errno != EEXIST) break;
  }
  if (f_) slot_ = temp_registry::add(path_.c_str());
  if (!f_) {
    const int err = errno;
    path_.clear();
    throw Error(ErrorCode::FileError, "cannot create a file in the folder of " + target + ": " + std::strerror(err));
  }
  // Owner and group go to the successor too where this process may set them (the superuser
  // may; another user may only hand over the group, and only one of its own); else the new file
  // is the process's own, as any new file. Set before the mode, which a change of owner may clear.
  if (existed && fchown(fileno(f_), old.st_uid, old.st_gid) != 0 && old.st_gid != getegid())
    (void)!fchown(fileno(f_), static_cast<uid_t>(-1), old.st_gid);
  if (existed && fchmod(fileno(f_), old.st_mode & 0777) != 0) {
    const int err = errno;
    std::fclose(f_);
    f_ = nullptr;
    std::remove(path_.c_str());
    path_.clear();
    throw Error(ErrorCode::FileError, "cannot keep the permissions of " + target + ": " + std::strerror(err));
  }
}

TempFile::~TempFile() {
  if (f_) std::fclose(f_);
  if (!path_.empty()) std::remove(path_.c_str());
  temp_registry::remove(slot_);
}

void TempFile::commit(const std::string& target) {
  errno = 0;
  bool ok = std::fflush(f_) == 0 && std::ferror(f_) == 0 && fsync(fileno(f_)) == 0;
  const int err = errno;
  ok = (std::fclose(f_) == 0) && ok;
  f_ = nullptr;
  if (!ok) throw Error(ErrorCode::FileError, "cannot write " + target + ": " + std::strerror(err ? err : EIO));
  if (std::rename(path_.c_str(), replaced_.c_str()) != 0)
    throw Error(ErrorCode::FileError, "cannot replace " + target + ": " + std::strerror(errno));
  path_.clear();
}

}  // namespace kit
