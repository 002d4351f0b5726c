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
  int off = -1;    // the DWG layer's off flag: 1 off, 0 on, -1 when the reader does not tell
};

// A value a reader reports for a name asked of it: numbers (one, or the coordinates of a point; a
// colour gives its index) or a text.
struct Value {
  bool found = false;
  std::vector<double> numbers;
  std::string text;
};

struct Result {
  bool ran = false;  // the script ran and printed a result
  bool ok = false;   // the reader read the file without an error
  std::string reader;
  std::string version;  // e.g. "AC1015"
  std::vector<Layer> layers;
  std::map<std::string, int> entities;  // model-space entity counts by type name
  std::vector<std::string> layouts;     // ezdxf only
  // Each model-space hatch as "PATTERN|solid|pattern lines|gradient name|paths" (a path "P"
  // polyline or "E" edges); ezdxf and LibreDWG.
  std::vector<std::string> hatches;
  // LibreDWG only: each hatch's "pattern angle in degrees|pattern scale|bulges" (the bulges of its
  // polyline paths joined by ',').
  std::vector<std::string> hatch_values;
  std::vector<std::string> errors;
  // ezdxf only: how many errors its audit fixed (a DXF file it reads cleanly needs none), and
  // what the first of them were.
  int fixes = -1;
  std::vector<std::string> fix_messages;
  std::string raw;  // the script's output, for failure messages
  std::map<std::string, Value> values;  // what read_values asked for, by name

  // The value of that name; one not found when the reader reported none.
  Value value(const std::string& name) const;

  const Layer* layer(const std::string& name) const;
  int count(const std::string& type) const;
  int total_entities() const;
};

// Reads `path` with the given reader. Never throws: a reader that cannot run gives ran == false
// with the reason in errors.
Result read(Reader reader, const std::string& path);

// Reads each of `paths` with the given reader in one run of it (its start is most of the time a
// reader takes over a small file): a Result for each, in their order. For files the reader reads
// promptly, such as the writers' own: never damaged ones, on which a reader may loop and hold up
// the rest. Never throws.
std::vector<Result> read_each(Reader reader, const std::vector<std::string>& paths);

const char* reader_name(Reader reader);

// Like read, and also the values of the names: a header variable without its '$' ("LTSCALE") or
// "DIMSTYLE/<record>/<field>" for a field of a dimension style record ("DIMSTYLE/Standard/DIMASZ").
// LibreDWG reads them from DWG files, ezdxf from DXF files (its result then holds the values and
// the version only); libdxfrw reports none. ezdxf also turns a date variable into its calendar
// date and time, "YYYY-MM-DD hh:mm:ss" (seconds cut, not rounded), for "DATE/<name>"
// ("DATE/TDCREATE").
Result read_values(Reader reader, const std::string& path, const std::vector<std::string>& names);

// Like read_each, and also the values of the names in each file, as read_values gives them.
std::vector<Result> read_values_each(Reader reader, const std::vector<std::string>& paths,
                                     const std::vector<std::string>& names);

}  // namespace readers
