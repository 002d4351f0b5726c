// Reading a drawing file for the view, chosen by its content rather than its name: a DWG file
// (its first bytes a DWG version code, "AC1027" or "AC2.10" say) through the kit's DWG reader,
// anything else through its DXF reader.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "kit/database.h"
#include "kit/version.h"

// A drawing read from a file, with what the kit does not keep of it.
struct DrawingFile {
  std::unique_ptr<kit::Database> database;
  // The kinds of entity the file holds that the database does not (by their DXF names: "TEXT",
  // "MTEXT", "DIMENSION", ...), with how many of each: the view does not show them, and a save
  // writes the drawing without them.
  std::map<std::string, int> left_out;
};

// The drawing at `path`. Throws kit::Error with a text that says why a file cannot be read.
DrawingFile ReadDrawingFile(const std::string& path);

// The format "Save as" writes under a name: DXF for a file name ending in ".dxf" (in any letter
// case), DWG for any other.
kit::FileType SaveTypeFor(const std::string& path);

// The name "Save as" writes to: the chosen one, with ".dwg" added when its file name has no
// extension.
std::string WithDrawingExtension(const std::string& path);
