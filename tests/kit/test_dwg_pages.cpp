// The paged files of R2004: the page compressor checked against a decompressor written apart from
// it, the file header's block and page map decoded, and damaged pages reported by the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dwg_pages.h"
#include "kit/database.h"
#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/write/dwg_r2004.h"
#include "kit/dwg/codec/lz77_2004.h"
#include "kit/dwg/codec/page_checksum.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/error.h"
#include "kit/save.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_dwg_page_files";
  fs::create_directories(d);
  return d;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A drawing like a traced picture: many polylines on colour layers.
std::unique_ptr<kit::Database> traced(int layers, int polylines) {
  auto db = std::make_unique<kit::Database>();
  std::vector<kit::Handle> on;
  for (int i = 0; i < layers; ++i)
    on.push_back(db->add_layer("Layer" + std::to_string(i + 1), kit::Color::from_rgb(i * 37 % 256, i * 11 % 256, 200)));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> step(-8, 8);  // outlines of pixels: quarter-pixel steps
  for (int i = 0; i < polylines; ++i) {
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = on[i % on.size()];
    double x = i % 100, y = i / 100.0;
    for (int k = 0; k < 12; ++k) {
      x += step(rng) * 0.25;
      y += step(rng) * 0.25;
      pl->vertices.push_back({x, y, k % 4 == 0 ? 0.25 : 0.0});
    }
    pl->set_closed(true);
    db->add_entity(std::move(pl));
  }
  db->audit(true);
  db->zoom_extents(1.02);
  return db;
}

TEST(DwgPageCompression, RoundTripsRandomRepetitiveAndTracedData) {
  std::mt19937 rng(12345);
  std::vector<std::pair<std::string, Bytes>> cases;
  for (std::size_t n : {4u, 5u, 17u, 18u, 19u, 300u, 0x7400u}) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    cases.push_back({"random " + std::to_string(n), b});
  }
  {
    Bytes b(0x7400);  // few symbols: short and long matches at all distances
    for (auto& x : b) x = static_cast<std::uint8_t>("abcab"[rng() % 5]);
    cases.push_back({"four letters", b});
    cases.push_back({"zeros", Bytes(0x7400, 0)});
    Bytes far(0x7400);  // a block repeated from more than 0x4000 back
    for (std::size_t i = 0; i < 0x2000; ++i) far[i] = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0x5000; i < 0x7000; ++i) far[i] = far[i - 0x5000];
    cases.push_back({"far repeat", far});
  }
  // Traced data: a DWG file of a traced-like drawing, in page-sized pieces.
  const auto db = traced(40, 400);
  const fs::path p = temp_dir() / "traced_AC1015.dwg";
  kit::save(*db, p.string(), kit::FileType::Dwg, kit::Version::AC1015);
  const Bytes file = read_file(p);
  for (std::size_t at = 0; at < file.size(); at += 0x7400)
    cases.push_back({"traced at " + std::to_string(at),
                     Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 0x7400)))});
  std::size_t traced_in = 0, traced_out = 0;
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    const Bytes packed = kit::dwg::lz77_compress(data);
    ASSERT_GE(packed.size(), 3u);
    EXPECT_EQ(Bytes(packed.end() - 3, packed.end()), (Bytes{0x11, 0, 0}));
    EXPECT_EQ(dwg_pages::decompress(packed, data.size()), data);
    if (name.rfind("traced", 0) == 0) {
      traced_in += data.size();
      traced_out += packed.size();
    }
    if (name == "zeros" || name == "four letters") {
      EXPECT_LT(packed.size() * 3, data.size());
    }
    if (name == "far repeat") {
      EXPECT_LT(packed.size(), 0x2000u + 0x2000u / 4);
    }
    // Random data grows by little: literal runs cost a few bytes each.
    if (name.rfind("random", 0) == 0) {
      EXPECT_LE(packed.size(), data.size() + data.size() / 64 + 8);
    }
  }
  // Traced drawings repeat much: real back-references halve them at least.
  EXPECT_LT(traced_out * 2, traced_in);
  EXPECT_THROW(kit::dwg::lz77_compress(Bytes{1, 2, 3}), std::invalid_argument);
}

// A data page's header, decrypted with the mask of its address.
Bytes data_page_header(std::span<const std::uint8_t> file, std::size_t address) {
  Bytes header(file.begin() + static_cast<std::ptrdiff_t>(address), file.begin() + static_cast<std::ptrdiff_t>(address + 32));
  const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(address);
  for (std::size_t i = 0; i < 32; ++i) header[i] = static_cast<std::uint8_t>(header[i] ^ (mask >> (8 * (i % 4))));
  return header;
}

// A data page's compressed data, of the size its header gives.
std::span<const std::uint8_t> data_page_body(std::span<const std::uint8_t> file, std::size_t address) {
  return file.subspan(address + 32, dwg_pages::le32(data_page_header(file, address), 8));
}

// Whether a data page's two checksums, of its data and of its header, hold.
bool data_page_sums_hold(std::span<const std::uint8_t> file, std::size_t address) {
  const Bytes header = data_page_header(file, address);
  const std::uint32_t data_sum = kit::dwg::page_checksum(0, data_page_body(file, address));
  Bytes unsummed = header;
  for (int i = 0; i < 4; ++i) unsummed[24 + i] = 0;
  return dwg_pages::le32(header, 28) == data_sum && dwg_pages::le32(header, 24) == kit::dwg::page_checksum(data_sum, unsummed);
}

// Whether the checksum of a system page (the page map) holds: its 20-byte header with the
// checksum field zero, then its data.
bool system_page_sum_holds(std::span<const std::uint8_t> file, std::size_t address) {
  Bytes header(file.begin() + static_cast<std::ptrdiff_t>(address), file.begin() + static_cast<std::ptrdiff_t>(address + 20));
  for (int i = 16; i < 20; ++i) header[i] = 0;
  const auto data = file.subspan(address + 20, dwg_pages::le32(file, address + 8));
  return kit::dwg::page_checksum(kit::dwg::page_checksum(0, header), data) == dwg_pages::le32(file, address + 16);
}

class DwgPagedFile : public ::testing::TestWithParam<kit::Version> {};

// The file header's block, its repetition at the end of the file and the page map agree with
// the pages the file holds.
TEST_P(DwgPagedFile, HeaderBlockAndPageMapDescribeThePages) {
  const auto db = traced(300, 3000);
  const std::string name = kit::version_name(GetParam());
  const fs::path p = temp_dir() / ("traced_" + name + ".dwg");
  kit::save(*db, p.string(), kit::FileType::Dwg, GetParam());
  const Bytes file = read_file(p);
  ASSERT_EQ(std::string(file.begin(), file.begin() + 6), name);
  // From R2010 the maintenance releases are above 3, as in genuine files: readers then expect
  // the high word of the framed sections' sizes.
  const bool r2010 = GetParam() >= kit::Version::AC1024;
  EXPECT_EQ(file[0x0B] > 3, r2010);
  EXPECT_EQ(file[0x12] > 3, r2010);
  const Bytes block = dwg_pages::header_block(file);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 11), "AcFssFcAJMB");
  Bytes zeroed = block;
  for (int i = 0; i < 4; ++i) zeroed[0x68 + i] = 0;
  EXPECT_EQ(kit::dwg::crc32(zeroed, 0), dwg_pages::le32(block, 0x68));
  // Repeated at the end, where the block says.
  ASSERT_GE(file.size(), 0x6Cu);
  EXPECT_EQ(Bytes(file.end() - 0x6C, file.end()), Bytes(file.begin() + 0x80, file.begin() + 0x80 + 0x6C));
  EXPECT_EQ(dwg_pages::le32(block, 0x34), file.size() - 0x6C);

  std::size_t map_at = 0;
  const auto pages = dwg_pages::page_map(file, &map_at);
  EXPECT_EQ(pages.size(), dwg_pages::le32(block, 0x40));            // page count
  EXPECT_EQ(pages.rbegin()->first, static_cast<int>(dwg_pages::le32(block, 0x28)));  // last page
  const auto& last = pages.rbegin()->second;
  EXPECT_EQ(last.address, map_at);
  EXPECT_EQ(last.address + last.size, dwg_pages::le32(block, 0x2C) + 0x100u);
  EXPECT_EQ(last.address + last.size, file.size() - 0x6C);
  // Every data page: its header decrypts to the data page type, its checksums hold and its data
  // decompresses to at most one page of section data.
  std::size_t data_pages = 0, packed = 0, unpacked = 0;
  for (const auto& [number, page] : pages) {
    SCOPED_TRACE(number);
    EXPECT_EQ(page.address % 0x20, 0u);
    EXPECT_EQ(page.size % 0x20, 0u);
    const Bytes header = data_page_header(file, page.address);
    const std::uint32_t type = dwg_pages::le32(header, 0);
    if (type != 0x4163043Bu) {
      EXPECT_TRUE(dwg_pages::le32(file, page.address) == 0x4163003Bu || dwg_pages::le32(file, page.address) == 0x41630E3Bu);
      continue;
    }
    ++data_pages;
    const auto body = data_page_body(file, page.address);
    ASSERT_LE(32 + body.size(), page.size);
    EXPECT_TRUE(data_page_sums_hold(file, page.address));
    const std::uint32_t section = dwg_pages::le32(header, 4);
    // The summary, the application info and its history and the file dependencies are stored plain.
    if (section == 9 || section == 11 || section == 12 || section == 13) continue;
    const auto data = dwg_pages::decompress(body, kit::dwg::kMaxPageData);
    packed += body.size();
    unpacked += data.size();
  }
  EXPECT_GT(data_pages, 10u);
  EXPECT_LT(packed * 2, unpacked);
}

// A byte changed inside a compressed data page or inside the page map is reported: the page's
// checksum no longer holds, the kit's strict reader refuses the file at once, and LibreDWG reports
// an error where it does so promptly. The drawing is written from a fixed clock, so that the
// damaged byte falls on the same data at every run.
TEST_P(DwgPagedFile, DamagedPagesAreReported) {
  const auto db = traced(20, 200);
  db->header().fix_clock(2460311.0);  // 1 January 2024, 0:00 universal time
  const std::string name = kit::version_name(GetParam());
  const fs::path good = temp_dir() / ("damage_" + name + ".dwg");
  kit::save(*db, good.string(), kit::FileType::Dwg, GetParam());
  const Bytes file = read_file(good);
  kit::dwg::DwgReadOptions strict;
  strict.strict = true;
  try {
    kit::dwg::read_drawing(file, strict);
  } catch (const kit::Error& e) {
    FAIL() << "the undamaged file: " << e.text();
  }
  const auto clean = readers::read(readers::Reader::Libredwg, good.string());
  ASSERT_TRUE(clean.ok) << clean.raw;

  std::size_t map_at = 0;
  const auto pages = dwg_pages::page_map(file, &map_at);
  ASSERT_TRUE(system_page_sum_holds(file, map_at));
  // The first page of the objects (section 7).
  std::size_t objects_page = 0;
  for (const auto& [number, page] : pages) {
    const Bytes header = data_page_header(file, page.address);
    if (dwg_pages::le32(header, 0) == 0x4163043Bu && dwg_pages::le32(header, 4) == 7) {
      objects_page = page.address;
      break;
    }
  }
  ASSERT_NE(objects_page, 0u);
  ASSERT_TRUE(data_page_sums_hold(file, objects_page));
  const std::size_t objects_size = data_page_body(file, objects_page).size();
  const Bytes objects = dwg_pages::decompress(data_page_body(file, objects_page), kit::dwg::kMaxPageData);
  // The sixth byte of the page's opening literal run (past the objects' 4-byte marker): data
  // that decompresses as before but for that byte, so only the page's checksum can tell.
  std::size_t literal = objects_page + 32;
  const std::uint8_t opening = file[literal++];
  ASSERT_LT(opening, 0x10);
  std::size_t run = opening + 3u;
  if (opening == 0) {
    run = 0x12;
    while (file[literal] == 0) run += 255, ++literal;
    run += file[literal++];
  }
  ASSERT_GE(run, 6u);
  enum class Page { Objects, PageMap };
  enum class LibreDwg { Checksum, Error, Skip };  // what LibreDWG is expected to report
  struct Case {
    const char* what;
    std::size_t offset;
    Page page;
    bool same_structure;  // the page still decompresses, to its data from that byte on changed
    LibreDwg libredwg;
  };
  const std::vector<Case> cases = {
      {"a literal of the compressed objects", literal + 5, Page::Objects, true, LibreDwg::Checksum},
      // The low byte of the first page's size, a literal of the page map's first run.
      {"page map", map_at + 20 + 1 + 4, Page::PageMap, true, LibreDwg::Error},
      // A byte in the middle of the page changes what it decompresses to as well.
      {"compressed objects", objects_page + 32 + objects_size / 2, Page::Objects, false, LibreDwg::Skip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = file;
    bad[c.offset] = static_cast<std::uint8_t>(bad[c.offset] ^ 0x10);
    // The page's checksum tells the damage.
    if (c.page == Page::Objects) {
      EXPECT_FALSE(data_page_sums_hold(bad, objects_page));
      if (c.same_structure) {
        const Bytes changed = dwg_pages::decompress(data_page_body(bad, objects_page), kit::dwg::kMaxPageData);
        // (The byte may be copied further on by the page's back-references.)
        ASSERT_EQ(changed.size(), objects.size());
        EXPECT_EQ(std::mismatch(changed.begin(), changed.end(), objects.begin()).first - changed.begin(), 5);
      } else {
        bool differs = true;
        try {
          differs = dwg_pages::decompress(data_page_body(bad, objects_page), kit::dwg::kMaxPageData) != objects;
        } catch (const std::exception&) {
        }
        EXPECT_TRUE(differs);
      }
    } else {
      EXPECT_FALSE(system_page_sum_holds(bad, map_at));
      EXPECT_NE(dwg_pages::page_map(bad).begin()->second.size, pages.begin()->second.size);
    }
    // The strict reader refuses the file with the page's checksum.
    try {
      kit::dwg::read_drawing(bad, strict);
      ADD_FAILURE() << "the damaged file was read";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
      EXPECT_NE(std::string(e.text()).find("checksum"), std::string::npos) << e.text();
    }
    // LibreDWG, on the damage it reports at once: it goes on decoding a page whose checksum fails,
    // and on some damage within the compressed data it runs for a minute or more.
    if (c.libredwg == LibreDwg::Skip) continue;
    const fs::path p = temp_dir() / ("damaged_" + name + ".dwg");
    write_file(p, bad);
    const auto r = readers::read(readers::Reader::Libredwg, p.string());
    ASSERT_TRUE(r.ran) << r.raw;
    EXPECT_FALSE(r.ok) << r.raw;
    const auto at = r.raw.find("\"error\":");
    ASSERT_NE(at, std::string::npos) << r.raw;
    const int error = std::stoi(r.raw.substr(at + 8));
    // Its error bits: 1 a checksum that does not match.
    if (c.libredwg == LibreDwg::Checksum)
      EXPECT_EQ(error & 1, 1) << r.raw;
    else
      EXPECT_NE(error, 0) << r.raw;
  }
}

INSTANTIATE_TEST_SUITE_P(PagedVersions, DwgPagedFile,
                         ::testing::Values(kit::Version::AC1018, kit::Version::AC1024, kit::Version::AC1027),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

}  // namespace
