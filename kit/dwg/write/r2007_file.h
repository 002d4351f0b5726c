// Lays out an AC1021 (R2007) file from its sections: the plain first 0x80 bytes, the file header
// block (Reed-Solomon coded, compressed) at 0x80 and again at the end of the file, the page map
// and the section map (system pages: compressed, repeated and Reed-Solomon coded, each written
// twice), and the data pages of the sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit::dwg::r2007 {

// One named section ("AcDb:Header", "AcDb:AcDbObjects", ...) and how its pages are stored.
struct Section {
    std::string name;
    std::vector<std::uint8_t> data;
    // Compressed and Reed-Solomon coded pages (the section map's encoding 4), or pages stored as
    // they are (encoding 1), as genuine files keep the summary, preview and application sections.
    bool compressed = true;
    // The most uncompressed bytes a page holds; the data is cut into pages of this size.
    std::uint32_t max_page_size = 0xF800;
    std::uint64_t encrypted = 0;
};

// What the first 0x80 bytes say besides the section addresses, which the layout fills in.
struct FilePrefix {
    std::uint8_t maintenance = 0;      // the byte after the version string's padding
    std::uint8_t app_version = 0x1B;   // of the program that wrote the file: AC1021's own code
    std::uint8_t app_maintenance = 0;
    std::uint16_t codepage = 30;       // ANSI_1252
};

// Where each page went, for tests and for the closing figures.
struct PageRecord {
    std::string section;
    std::int64_t id = 0;
    std::uint64_t file_offset = 0, file_size = 0;
    std::uint64_t uncompressed_size = 0, stored_size = 0;
};

struct Layout {
    std::vector<std::uint8_t> file;
    std::vector<PageRecord> pages;  // the data pages, in file order
};

// The whole file. Sections must have distinct, non-empty names and non-empty data. Throws
// std::invalid_argument when they do not.
Layout write_file(const std::vector<Section>& sections, const FilePrefix& prefix);

// Offsets and sizes of the file structure, shared with the tests that read files back.
inline constexpr std::size_t kHeaderBlockAt = 0x80;
inline constexpr std::size_t kHeaderBlockSize = 0x400;
inline constexpr std::size_t kHeaderCodedSize = 0x3D8;  // the part the readers take as coded data
inline constexpr std::size_t kPagesBase = 0x480;        // page offsets count from here
inline constexpr std::size_t kFileHeaderFields = 0x110; // the decoded file header: 34 longs

}  // namespace kit::dwg::r2007
