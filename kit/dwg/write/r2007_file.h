// Lays out an AC1021 (R2007) file from its sections: the plain first 0x80 bytes, the file header
// block (Reed-Solomon coded, compressed) at 0x80 and again at the end of the file, the page map
// and the section map (system pages: compressed, repeated and Reed-Solomon coded, each written
// twice), and the data pages of the sections.
#pragma once

#include "kit/dwg/format/r2007_structure.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kit {
class Workers;
}

namespace kit::dwg {
class FileOutput;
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

// Whether a page of a compressed section with this data is stored as it is: a page of one
// codeword's data that does not get smaller. Readers part over such a page: some copy it, others
// decompress every page regardless.
bool page_kept_as_it_is(std::span<const std::uint8_t> page);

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

// The first data pages a FileWriter holds in memory, up to this many bytes, before it guesses the
// room of the page maps: a file that small is written without moving anything.
inline constexpr std::size_t kHeldPageBytes = std::size_t{12} << 20;

// The same file laid out one section after another, each given whole (add) or in pieces (begin,
// take, end), and written to an output as it is made: the data pages of a section given in pieces
// are cut as soon as their data is complete, made (compressed and coded, on any thread, several
// at once) and placed in order, so that the section is never held whole. Throws
// std::invalid_argument as write_file does, for a section named twice or left without data once
// it ends, and what the output throws.
//
// The page maps stand before the data pages, and their size is known only at the end: the first
// pages are held until they reach a few megabytes, then written after room for maps of a guessed
// size; the pages move, once, where the guess was wrong.
class FileWriter {
public:
    // `expected_pages` is a first guess of the number of data pages, and `held_bytes` the most
    // bytes of data pages held before the maps' room is guessed; any guess and any amount give
    // the same file.
    FileWriter(const FilePrefix& prefix, FileOutput& out, std::size_t expected_pages,
               std::size_t held_bytes = kHeldPageBytes);
    // The threads that compress and code many pages at once, kept from one piece to the next.
    void use(Workers* workers) { workers_ = workers; }
    // A better guess of the number of data pages the file will have.
    void expect_pages(std::size_t pages) { expected_pages_ = pages; }
    std::size_t pages() const { return pages_.size(); }
    void add(const Section& section);
    // A section whose data follows; the data `section` holds is ignored.
    void begin(const Section& section);
    // Cuts the pages of the data that are complete; returns how many are cut since the last
    // place(), for make and place. The data stays as it is until place() returns.
    std::size_t take(std::span<const std::uint8_t> data);
    // Makes page i of those cut.
    void make(std::size_t i);
    // Places the pages cut, in order.
    void place();
    void end();
    // Writes the maps and the file header, once every section has been given; returns where
    // each data page went.
    std::vector<PageRecord> finish();

private:
    // make() of every page cut so far, on a few threads, then place().
    void make_and_place();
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
    struct Cut {
        std::span<const std::uint8_t> piece;
        std::vector<std::uint8_t> bytes;  // as in the file, once made
    };
    void start(const Section& section);
    void cut(std::span<const std::uint8_t> data);
    void write_page(std::vector<std::uint8_t>& bytes);
    void write_held(std::size_t room);
    std::vector<std::uint8_t>& next_joined();
    std::size_t map_size_for(std::size_t pages) const;

    FileOutput& out_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> prefix_;  // the first 0x80 bytes
    std::vector<Placed> sections_;
    std::vector<Page> pages_;
    std::vector<Cut> cut_;
    std::size_t cut_count_ = 0, first_cut_ = 0;
    std::vector<std::uint8_t> pending_;  // the begun page of the section given in pieces
    // The pages pieces completed since the last were placed, and how many.
    std::vector<std::vector<std::uint8_t>> joined_;
    std::size_t joined_count_ = 0;
    // The first data pages, each as made, until the maps' room is guessed, and their bytes.
    std::vector<std::vector<std::uint8_t>> held_;
    std::size_t held_size_ = 0;
    bool room_made_ = false;             // whether the maps' room and the held pages are written
    std::size_t room_ = 0;               // the size of each page map that room was made for
    std::uint64_t page_bytes_ = 0;       // the data pages' bytes so far
    std::size_t expected_pages_ = 0;
    std::size_t held_bytes_ = 0;
    std::int64_t next_id_ = 3;
    bool open_ = false;
    Workers* workers_ = nullptr;
};

}  // namespace kit::dwg::r2007
