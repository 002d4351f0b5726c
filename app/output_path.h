// The output drawing's path as the main dialog derives it from the input picture's path and the
// chosen output type. Only a dot in the file name itself starts an extension: a dot in a folder
// name (/home/me/my.dir/scan) or the leading dot of a hidden file never does.
#pragma once

#include <string>

// 0 DWG, 1 DXF (the output type combo's selections).
inline constexpr int kFileTypeDwg = 0;
inline constexpr int kFileTypeDxf = 1;

// Position of the dot that starts the file name's extension, or std::string::npos when it has none.
std::string::size_type ExtensionDot(const std::string& path);

// The input path with white space trimmed from its right end, its extension cut off and ".dxf"
// (file_type 1) or ".dwg" (any other) appended.
std::string OutputPathForInput(const std::string& input, int file_type);

// The output path after a change of the output type: its extension replaced by "dxf" (file_type
// 1) or "dwg" (any other); a path whose file name has no extension is returned unchanged.
std::string OutputPathForType(const std::string& output, int file_type);

// ---- checks made before a conversion starts

// What stands in the way of saving a drawing at `output` for the picture at `input`, found before
// any tracing. Each is one a user can act on.
enum class OutputProblem {
  None,
  Empty,               // no output path at all
  SameAsInput,         // the output names the input picture itself (also through a link)
  IsFolder,            // the output names a folder
  NoFolder,            // the folder it would go in does not exist
  FolderNotWritable,   // the folder exists but no file can be made in it
  VersionNotWritable,  // the chosen type and version cannot be written
};

// True when both paths name one file: the same file on disk when both exist (hard and symbolic
// links included), else the same path once made absolute and normal ("a/./b" is "a/b").
bool SameFile(const std::string& a, const std::string& b);

// True when the drawing writer can write `file_type` (0 DWG, 1 DXF) in the version of the version
// combo's index `version_index`.
bool CanWriteVersion(int file_type, int version_index);

// The first problem found with the output, in the order of the enumeration; None when the drawing
// can be saved there as far as can be told beforehand. Whether the folder takes files is found by
// making an empty file of a name of its own there and removing it again.
OutputProblem CheckOutputPath(const std::string& input, const std::string& output, int file_type,
                              int version_index);

// The message for a problem, in the resources' language: what is wrong, then, on a line of its
// own, the path it is about (the output's folder for the two folder problems); empty for None.
std::string DescribeOutputProblem(OutputProblem problem, const std::string& output);
