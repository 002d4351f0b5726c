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
