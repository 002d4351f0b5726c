// DWG reader: a file of the versions the kit writes (AC1014 to AC1027) into the DWG
// model: the header variables, the classes, the object map and every object of a kind the kit
// models (circles as arcs all the way round), with its handle, owner, reactors and extension
// dictionary. Objects of other kinds are counted by name and skipped by the size their frame
// gives: the report says which kinds a caller does not see.
//
// The bytes are outside input: every size, count and offset is checked against the data that
// holds it, checksums are verified, and nothing is allocated beyond what the input can fill. A
// file that cannot be read gives kit::Error (FileError) with a text that says why.
#pragma once

#include "kit/database.h"
#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/read/read_objects.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kit::dwg {

struct DwgReadReport {
    int objects_read = 0;
    int objects_skipped = 0;
    std::map<std::string, int> skipped_by_kind;  // DXF name of the kind -> count
    std::map<std::string, int> skipped_entities_by_kind;  // of those, the kinds of entity
};

struct DwgFile {
    kit::Version version = kit::Version::AC1015;
    Drawing drawing;  // objects in the order they stand in the file
    Handle handseed = 0;
    DwgReadReport report;
    std::map<std::uint16_t, ClassInfo> classes;  // by class number
    // From R2007: the bits of the header variables' handle stream after its last reference.
    std::size_t header_handle_bits_left = 0;
};

struct DwgReadOptions {
    // Off only for fuzzing, so that changed bytes reach the decoders behind the checksums; every
    // bound is checked all the same.
    bool verify_checksums = true;
    // Every object of a kind the kit models, and the header variables and classes sections,
    // must end exactly where their fields do: a data, string or handle stream with bits left
    // over, or one read beyond its end, is a FileError naming the object, its kind and the bits.
    // Objects of other kinds are skipped by their size as always.
    bool strict = false;
};

DwgFile read_drawing(std::span<const std::uint8_t> bytes, const DwgReadOptions& options = {});

// The drawing of a file in a new database that keeps the file's handles, owners, reactors and
// extension dictionaries; what the file lacks of a new drawing is made. Throws kit::Error
// (FileError) for a file that cannot be read, or whose objects cannot make a drawing (a
// reference to a missing table, a record name used twice).
std::unique_ptr<kit::Database> to_database(const DwgFile& file);
std::unique_ptr<kit::Database> read(std::span<const std::uint8_t> bytes, DwgReadReport* report = nullptr);
// Reads a file; one larger than 1 GiB, or one that cannot be opened, is a FileError.
std::unique_ptr<kit::Database> read_file(const std::string& path, DwgReadReport* report = nullptr);

// The pieces of a file of R2004 and later (kit/dwg/read_r2004.cpp): the named sections' data,
// decompressed, with every page's checksum verified.
struct PagedSections {
    std::vector<std::uint8_t> header, classes, handles, objects;
    std::vector<std::uint8_t> templ;  // the template section (empty when the file has none)
};
// Where the section of that name of a paged file goes, or null for one the reader skips.
std::vector<std::uint8_t>* section_target(PagedSections& sections, std::string_view name);
PagedSections read_paged_sections(std::span<const std::uint8_t> bytes, kit::Version version, bool verify_checksums);
// The same of an AC1021 file (kit/dwg/read_r2007.cpp): its pages Reed-Solomon decoded, damaged
// bytes corrected where the code can, and decompressed.
PagedSections read_r2007_sections(std::span<const std::uint8_t> bytes);

}  // namespace kit::dwg
