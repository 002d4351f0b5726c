// ASCII DXF reader: reads a drawing file of the versions the kit writes into a new database.
//
// Objects keep the handles, owners and reactors the file gives them, and the file's handle seed
// stays. What the kit models is read: the header variables the database holds; every table
// (viewports, line types, layers, text styles, views, UCS, application ids, dimension styles,
// block records); the named-object dictionary and the dictionaries in it, layouts, place holders,
// multiline styles, raster variables and materials; the lines, arcs (circles as arcs all the way
// round), lightweight polylines, block references and hatches (line and arc edges) of model
// space, paper space and the blocks. Other
// entity kinds are counted and skipped, other objects skipped, and references to what was skipped
// dropped. The standard objects a file lacks (an older version carries no layouts, say) are made
// as a new drawing has them, with handles from the seed on.
//
// The bytes are outside input: every count is checked against what the file holds, nothing is
// allocated beyond the size of the input, and a file that cannot be read gives kit::Error
// (FileError) with a text that says why and where.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kit/database.h"

namespace kit::dxf {

struct ReadReport {
  int entities_read = 0;
  int entities_skipped = 0;
  std::map<std::string, int> skipped_by_kind;  // entity name -> count
};

std::unique_ptr<Database> read(std::string_view bytes, ReadReport* report = nullptr);
// Reads a file; one larger than 1 GiB, or one that cannot be opened, is a FileError.
std::unique_ptr<Database> read_file(const std::string& path, ReadReport* report = nullptr);

}  // namespace kit::dxf
