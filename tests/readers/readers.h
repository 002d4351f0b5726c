// Runs the independent DXF/DWG reader scripts of this folder on a file and parses what they print,
// so that tests compare what a reader found with what was written.
//
// Link readers.cpp into a test executable (target_sources(... tests/readers/readers.cpp)); the
// scripts are found under LINNET_SOURCE_DIR/tests/readers, the npm readers in its node_modules
// (installed by scripts/setup).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace readers {

enum class Reader { Ezdxf, Libdxfrw, Libredwg };

struct Layer {
  std::string name;
  int color = -1;  // colour index (negative when the layer is off)
  long rgb = -1;   // true colour 0xRRGGBB, or -1 when the layer has none
};

struct Result {
  bool ran = false;  // the script ran and printed a result
  bool ok = false;   // the reader read the file without an error
  std::string reader;
  std::string version;  // e.g. "AC1015"
  std::vector<Layer> layers;
  std::map<std::string, int> entities;  // model-space entity counts by type name
  std::vector<std::string> layouts;     // ezdxf only
  std::vector<std::string> errors;
  std::string raw;  // the script's output, for failure messages

  const Layer* layer(const std::string& name) const;
  int count(const std::string& type) const;
  int total_entities() const;
};

// Reads `path` with the given reader. Never throws: a reader that cannot run gives ran == false
// with the reason in errors.
Result read(Reader reader, const std::string& path);

const char* reader_name(Reader reader);

}  // namespace readers
