// The sections of an AC1021 (R2007) file and their order: the header variables, classes, objects,
// object map and auxiliary header made by the object encoder, and the small bookkeeping sections
// readers expect beside them (summary, application info and its history, file dependencies,
// revision history, object free space, template), laid out by the R2007 file structure.
#pragma once

#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/write/r2007_file.h"

namespace kit::dwg {
class FileOutput;
class ObjectSource;
}

#include <cstdint>
#include <vector>

namespace kit::dwg::r2007 {

// What the object encoder gives for the file: each section's bytes as the section holds them.
struct CoreSections {
    std::vector<std::uint8_t> header;      // header variables between their sentinels
    std::vector<std::uint8_t> classes;     // classes between their sentinels
    std::vector<std::uint8_t> objects;     // the objects, at the offsets the object map gives
    std::vector<std::uint8_t> object_map;  // handles and offsets, in checksummed pieces
    std::vector<std::uint8_t> aux_header;
    std::vector<std::uint8_t> template_data;
};

// Application info: which program wrote the file, its texts in UTF-16 with their lengths.
std::vector<std::uint8_t> app_info_section();
// The history of the programs that saved the file: one entry, this program.
std::vector<std::uint8_t> app_info_history_section();
// No revisions recorded.
std::vector<std::uint8_t> rev_history_section();
// Object count, update time and the sizes of the handle tables readers may preallocate.
std::vector<std::uint8_t> obj_free_space_section(std::uint64_t objects, double tdupdate);

// Every section of the file, in the order genuine files hold their pages. The core sections' data
// moves into them: pass a copy to keep it.
std::vector<Section> file_sections(CoreSections core, std::uint64_t objects, const HeaderVars& hv);

// The whole file.
Layout write_file(CoreSections core, std::uint64_t objects, const HeaderVars& hv, const FilePrefix& prefix = {});

// The drawing as an AC1021 file: its sections from the object encoder, laid out as above, the
// objects encoded and their pages compressed a window at a time, and written to out as they are
// done (or the whole file in memory). Throws DwgWriteError as the encoder does, and what out
// throws.
void write_drawing(const ObjectSource& source, FileOutput& out);
std::vector<std::uint8_t> write_drawing(const ObjectSource& source);
std::vector<std::uint8_t> write_drawing(const Drawing& drawing);

}  // namespace kit::dwg::r2007
