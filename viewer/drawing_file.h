// Reading a drawing file for the view, chosen by its content rather than its name: a DWG file
// (its first bytes a DWG version code, "AC1027" or "AC2.10" say) through the kit's DWG reader,
// anything else through its DXF reader.
#pragma once

#include <memory>
#include <string>

#include "kit/database.h"
#include "kit/version.h"

// The database of the drawing at `path`. Throws kit::Error with a text that says why a file
// cannot be read.
std::unique_ptr<kit::Database> ReadDrawingFile(const std::string& path);

// The format "Save as" writes under a name: DXF for a file name ending in ".dxf" (in any letter
// case), DWG for any other.
kit::FileType SaveTypeFor(const std::string& path);

// The name "Save as" writes to: the chosen one, with ".dwg" added when its file name has no
// extension.
std::string WithDrawingExtension(const std::string& path);
