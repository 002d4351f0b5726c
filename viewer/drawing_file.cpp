#include "viewer/drawing_file.h"

#include <cctype>
#include <cstring>
#include <fstream>

#include "kit/dwg/read/read_dwg.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/error.h"

DrawingFile ReadDrawingFile(const std::string& path) {
  DrawingFile file;
  char magic[4] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw kit::Error(kit::ErrorCode::FileError, "cannot open the drawing " + path);
    in.read(magic, sizeof magic);
    // Every DWG file starts with its version code: "AC" and a digit ("AC1027", "AC1009",
    // "AC2.10", "AC1.2"), or "MC0.0" for the oldest. The DWG reader names the versions it
    // does not read; a DXF file never starts so.
    const bool dwg = in.gcount() == static_cast<std::streamsize>(sizeof magic) &&
                     ((magic[0] == 'A' && magic[1] == 'C' && std::isdigit(static_cast<unsigned char>(magic[2]))) ||
                      std::memcmp(magic, "MC0.", 4) == 0);
    if (dwg) {
      kit::dwg::DwgReadReport report;
      file.database = kit::dwg::read_file(path, &report);
      file.left_out = std::move(report.skipped_entities_by_kind);
      return file;
    }
  }
  kit::dxf::ReadReport report;
  file.database = kit::dxf::read_file(path, &report);
  file.left_out = std::move(report.skipped_by_kind);
  return file;
}

namespace {

// The extension of the path's file name, with its dot, or "" when it has none (a leading dot
// starts a hidden file's name, not an extension).
std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return {};
  return path.substr(dot);
}

}  // namespace

kit::FileType SaveTypeFor(const std::string& path) {
  std::string ext = ExtensionOf(path);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dxf" ? kit::FileType::Dxf : kit::FileType::Dwg;
}

std::string WithDrawingExtension(const std::string& path) {
  if (path.empty() || path.back() == '/' || !ExtensionOf(path).empty()) return path;
  return path + ".dwg";
}
