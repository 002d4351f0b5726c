#include "app/output_path.h"

namespace {

const char* Extension(int file_type) { return file_type == kFileTypeDxf ? "dxf" : "dwg"; }

}  // namespace

std::string::size_type ExtensionDot(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string::size_type name = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = path.rfind('.');
  if (dot == std::string::npos || dot < name) return std::string::npos;
  // ".profile" is a name, not an extension.
  if (dot == name) return std::string::npos;
  return dot;
}

std::string OutputPathForInput(const std::string& input, int file_type) {
  std::string path = input;
  const std::string::size_type last = path.find_last_not_of(" \t\r\n\v\f");
  path.erase(last == std::string::npos ? 0 : last + 1);
  const std::string::size_type dot = ExtensionDot(path);
  if (dot != std::string::npos) path.erase(dot);
  path += '.';
  path += Extension(file_type);
  return path;
}

std::string OutputPathForType(const std::string& output, int file_type) {
  const std::string::size_type dot = ExtensionDot(output);
  if (dot == std::string::npos) return output;
  return output.substr(0, dot + 1) + Extension(file_type);
}
