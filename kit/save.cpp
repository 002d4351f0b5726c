#include "kit/save.h"
#include "kit/dwg/write/file_output.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dxf/dxf_writer.h"
#include "kit/error.h"
#include "kit/temp_file.h"
#include "kit/temp_registry.h"

namespace kit {

void save(const Database& db, const std::string& path, FileType type, Version version,
          const std::function<bool()>& cancelled) {
  if (path.empty()) throw Error(ErrorCode::FileError, "no file name to save the drawing to");
  // A write past the file-size limit then fails like a full disk instead of ending the process,
  // and a termination signal removes the half-written temporary.
  temp_registry::SignalGuard guard;
  if (type == FileType::Dwg) {
    // A version the writer lacks is refused before any file is touched. The file is written as it
    // is made; a drawing the writer refuses on the way leaves only the temporary, which goes.
    dwg::require_writable(version);
    TempFile tmp(path);
    dwg::StreamOutput out(tmp.file(), path);
    if (cancelled) out.set_cancel(&cancelled);
    dwg::write_database(db, version, out);
    tmp.commit(path);
    return;
  }
  TempFile tmp(path);
  dxf::write(db, version, tmp.file(), cancelled);
  tmp.commit(path);
}

}  // namespace kit
