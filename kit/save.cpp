#include "kit/save.h"
#include "kit/dwg/write/from_database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/dxf/dxf_writer.h"
#include "kit/error.h"
#include "kit/temp_file.h"
#include "kit/temp_registry.h"

namespace kit {

void save(const Database& db, const std::string& path, FileType type, Version version) {
  if (path.empty()) throw Error(ErrorCode::FileError, "no file name to save the drawing to");
  // A write past the file-size limit then fails like a full disk instead of ending the process,
  // and a termination signal removes the half-written temporary.
  temp_registry::SignalGuard guard;
  if (type == FileType::Dwg) {
    // The whole file is made in memory first, so an unwritable version or drawing is refused
    // before any file is touched.
    const std::vector<std::uint8_t> bytes = dwg::database_bytes(db, version);
    TempFile tmp(path);
    if (std::fwrite(bytes.data(), 1, bytes.size(), tmp.file()) != bytes.size())
      throw Error(ErrorCode::FileError, "cannot write " + path + ": " + std::strerror(errno));
    tmp.commit(path);
    return;
  }
  TempFile tmp(path);
  dxf::write(db, version, tmp.file());
  tmp.commit(path);
}

}  // namespace kit
