// The sections of a DWG file as byte buffers, made apart from the file structure that holds them:
// the flat layout of R14 and R2000 and the paged one of R2004 and later call the same functions.
#pragma once

#include "kit/dwg/write/dwg_writer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kit::dwg {

// Every object of the drawing encoded (size, data, checksum), in the drawing's order, and the
// next free handle. Throws DwgWriteError for handles that are missing, zero or repeated.
struct EncodedObjects {
    std::vector<std::pair<Handle, std::vector<std::uint8_t>>> objects;
    Handle handseed = 1;
};
EncodedObjects encode_objects(const Drawing& drawing, kit::Version version);

// Every object of the drawing encoded and appended to out (which may hold bytes before them), in
// the drawing's order, with each one's handle and offset in out, and the next free handle. Large
// drawings are encoded on a few threads in runs of objects joined in order, so the bytes are
// those of one thread. out gets room for room_after more bytes beyond the objects, for what the
// caller appends next. Throws DwgWriteError as encode_objects does, and for offsets beyond 4 GB.
struct ObjectOffsets {
    std::vector<std::pair<Handle, std::uint32_t>> where;
    Handle handseed = 1;
};
ObjectOffsets append_objects(const Drawing& drawing, kit::Version version, std::vector<std::uint8_t>& out,
                             std::size_t room_after = 0);

// The code by which a file names the version of the program that wrote it (that of its own
// format version here).
std::uint8_t application_version(kit::Version version);
constexpr std::uint16_t kCodePage = 30;  // ANSI_1252
// The maintenance release the paged files of R2010 and later name, as genuine ones do: above 3,
// which tells readers that the framed sections carry the high word of their size (0 before).
std::uint8_t maintenance_release(kit::Version version);

// The header variables between their sentinels, with size and checksum.
std::vector<std::uint8_t> header_section(const Drawing& drawing, kit::Version version, Handle handseed);
// The classes between their sentinels, with size and checksum; from R2004 each with the number of
// the drawing's objects of its kind.
std::vector<std::uint8_t> classes_section(const Drawing& drawing, kit::Version version);
// The object map: handles and the offsets of their objects (sorted by handle), in pieces of at
// most 2032 bytes with their checksums.
std::vector<std::uint8_t> object_map(std::vector<std::pair<Handle, std::uint32_t>> offsets, kit::Version version);
// The auxiliary header (from R2000).
std::vector<std::uint8_t> aux_header(const Drawing& drawing, kit::Version version, Handle handseed);
// The template section: an empty description and MEASUREMENT. From R2007 the description is
// UTF-16 and keeps its terminating zero, counted in its length.
std::vector<std::uint8_t> template_section(const Drawing& drawing, kit::Version version = kit::Version::AC1015);

// The 16-byte sentinels that frame sections.
extern const std::uint8_t kHeaderBegin[16], kHeaderEnd[16], kClassesBegin[16], kClassesEnd[16];

// The file of R2004 and later in pages (kit/dwg/dwg_r2004.cpp).
std::vector<std::uint8_t> write_paged(const Drawing& drawing, kit::Version version);

}  // namespace kit::dwg
