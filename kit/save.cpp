#include "kit/save.h"
#include "kit/dwg/from_database.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "kit/dxf/dxf_writer.h"
#include "kit/error.h"

namespace kit {
namespace {

// A file beside the target under a fresh name; removed again unless released.
class TempFile {
 public:
  explicit TempFile(const std::string& target) {
    namespace fs = std::filesystem;
    fs::path t(target);
    fs::path dir = t.parent_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && !f_; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
      path_ = (dir / ("." + t.filename().string() + suffix)).string();
      f_ = std::fopen(path_.c_str(), "wbx");  // never opens an existing file
      if (!f_ && errno != EEXIST) break;
    }
    if (!f_)
      throw Error(ErrorCode::FileError, "cannot create a file in the folder of " + target + ": " + std::strerror(errno));
  }
  ~TempFile() {
    if (f_) std::fclose(f_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  std::FILE* file() const { return f_; }
  // Closes the file and renames it over the target.
  void commit(const std::string& target) {
    bool ok = std::fflush(f_) == 0 && fsync(fileno(f_)) == 0;
    int err = errno;
    ok = (std::fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok) throw Error(ErrorCode::FileError, "cannot write " + target + ": " + std::strerror(err ? err : EIO));
    if (std::rename(path_.c_str(), target.c_str()) != 0)
      throw Error(ErrorCode::FileError, "cannot replace " + target + ": " + std::strerror(errno));
    path_.clear();
  }

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
};

}  // namespace

void save(const Database& db, const std::string& path, FileType type, Version version) {
  if (path.empty()) throw Error(ErrorCode::FileError, "no file name to save the drawing to");
  if (type == FileType::Dwg) {
    // ---- DWG dispatch: the one place the DWG writer is wired in. ----
    if (version == Version::AC1015 || version == Version::AC1014) return dwg::save_database(db, path, version);
    throw Error(ErrorCode::NotAvailable, std::string("DWG ") + version_name(version) + " writing is not available");
  }
  TempFile tmp(path);
  dxf::write(db, version, tmp.file());
  tmp.commit(path);
}

}  // namespace kit
