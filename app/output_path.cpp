#include "app/output_path.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/new_dwg.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "res/ids.h"
#include "res/strings.h"

namespace fs = std::filesystem;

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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec1, ec2;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
  if (ec1 || ec2) return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
  return pa == pb;
}

bool CanWriteVersion(int file_type, int version_index) {
  if (FileTypeForIndex(file_type) == kit::FileType::Dxf) return true;
  return kit::dwg::can_write(kit::dwg::dwg_version(VersionForIndex(version_index)));
}

OutputProblem CheckOutputPath(const std::string& input, const std::string& output, int file_type,
                              int version_index) {
  if (output.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return OutputProblem::Empty;
  if (SameFile(input, output)) return OutputProblem::SameAsInput;
  std::error_code ec;
  if (fs::is_directory(output, ec) || output.back() == '/') return OutputProblem::IsFolder;
  fs::path folder = fs::path(output).parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) return OutputProblem::NoFolder;
  // The drawing is written beside the target under a temporary name, then renamed over it: the
  // folder must take new files. Permission bits do not tell (a read-only file system, or the
  // administrator), so a file is made there and removed at once.
  std::string probe = (folder / ".linnet-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return OutputProblem::FolderNotWritable;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!CanWriteVersion(file_type, version_index)) return OutputProblem::VersionNotWritable;
  return OutputProblem::None;
}

std::string DescribeOutputProblem(OutputProblem problem, const std::string& output) {
  int text = 0;
  std::string path = output;
  switch (problem) {
    case OutputProblem::None: return {};
    case OutputProblem::Empty: return res::load_string(res::kIdsNoOutput);
    case OutputProblem::VersionNotWritable: return res::load_string(res::kIdsVersionNotWritable);
    case OutputProblem::SameAsInput: text = res::kIdsOutputIsInput; break;
    case OutputProblem::IsFolder: text = res::kIdsOutputIsFolder; break;
    case OutputProblem::NoFolder: text = res::kIdsNoOutputFolder; break;
    case OutputProblem::FolderNotWritable: text = res::kIdsOutputFolderLocked; break;
  }
  if (problem == OutputProblem::NoFolder || problem == OutputProblem::FolderNotWritable) {
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty()) folder = fs::path(".");
    path = folder.string();
  }
  std::string message = res::load_string(text);
  message.reserve(message.size() + 2 + path.size());
  message.append("\n\n").append(path);
  return message;
}

std::string AnyCasePattern(const std::string& pattern) {
  std::string out;
  for (const char c : pattern) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string InputPicturePatterns() {
  std::string out;
  for (const char* p : {"*.bmp", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.png", "*.gif"}) {
    if (!out.empty()) out += ';';
    out += AnyCasePattern(p);
  }
  return out;
}

std::string WithDefaultExtension(const std::string& path, int file_type) {
  if (path.empty() || ExtensionDot(path) != std::string::npos) return path;
  return path + "." + Extension(file_type);
}
