// Lays out an AC1021 (R2007) file from its sections: the plain first 0x80 bytes, the file header
// block (Reed-Solomon coded, compressed) at 0x80 and again at the end of the file, the page map
// and the section map (system pages: compressed, repeated and Reed-Solomon coded, each written
// twice), and the data pages of the sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kit {
class Workers;
}

namespace kit::dwg {
}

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

// The same file laid out one section after another, each given whole (add) or in pieces (begin,
// append, end): the data pages of a section given in pieces are compressed and placed as soon as
// their data is complete, so that the section is never held whole. Throws std::invalid_argument
// as write_file does, for a section named twice or left without data once it ends.
class FileWriter {
public:
    // `expected_pages` and `room` (the bytes the data pages may take) are guesses that save
    // moving and growing the file; any guess gives the same file.
    FileWriter(const FilePrefix& prefix, std::size_t expected_pages, std::size_t room);
    // The threads that compress and code many pages at once, kept from one piece to the next.
    void use(Workers* workers) { workers_ = workers; }
    void add(const Section& section);
    // A section whose data follows; the data `section` holds is ignored.
    void begin(const Section& section);
    void append(std::span<const std::uint8_t> data);
    void end();
    // The file, once every section has been given.
    Layout finish();

private:
    struct Page {
        std::size_t section = 0;
        std::int64_t id = 0;
        std::uint64_t offset_in_section = 0, uncompressed_size = 0, stored_size = 0;
        std::uint64_t checksum = 0, crc = 0;
        std::uint64_t file_size = 0;   // how many bytes it takes in the file
        std::uint64_t after_maps = 0;  // where it stands, counted from the end of the page maps
    };
    struct Placed {
        Section desc;  // its data left empty
        std::uint64_t size = 0;
    };
    void start(const Section& section);
    void put_pages(std::span<const std::uint8_t> data);

    Layout layout_;
    std::vector<Placed> sections_;
    std::vector<Page> pages_;
    std::vector<std::uint8_t> pending_;  // the begun page of the section given in pieces
    std::int64_t next_id_ = 3;
    std::size_t guessed_map_size_ = 0, maps_end_guess_ = 0;
    bool open_ = false;
    Workers* workers_ = nullptr;
};

// Offsets and sizes of the file structure, shared with the tests that read files back.
inline constexpr std::size_t kHeaderBlockAt = 0x80;
inline constexpr std::size_t kHeaderBlockSize = 0x400;
inline constexpr std::size_t kHeaderCodedSize = 0x3D8;  // the part the readers take as coded data
inline constexpr std::size_t kPagesBase = 0x480;        // page offsets count from here
inline constexpr std::size_t kFileHeaderFields = 0x110; // the decoded file header: 34 longs

}  // namespace kit::dwg::r2007
