// The paged files of R2004: the page compressor checked against a decompressor written apart from
// it, the file header's block and page map decoded, and damaged pages reported by a reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dwg_pages.h"
#include "kit/database.h"
#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/write/dwg_r2004.h"
#include "kit/dwg/codec/lz77_2004.h"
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
    Bytes header(file.begin() + static_cast<std::ptrdiff_t>(page.address),
                 file.begin() + static_cast<std::ptrdiff_t>(page.address + 32));
    const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(page.address);
    for (std::size_t i = 0; i < 32; ++i) header[i] = static_cast<std::uint8_t>(header[i] ^ (mask >> (8 * (i % 4))));
    const std::uint32_t type = dwg_pages::le32(header, 0);
    if (type != 0x4163043Bu) {
      EXPECT_TRUE(dwg_pages::le32(file, page.address) == 0x4163003Bu || dwg_pages::le32(file, page.address) == 0x41630E3Bu);
      continue;
    }
    ++data_pages;
    const std::uint32_t size = dwg_pages::le32(header, 8);
    ASSERT_LE(32 + size, page.size);
    const std::span<const std::uint8_t> body(file.data() + page.address + 32, size);
    const std::uint32_t data_sum = kit::dwg::page_checksum(0, body);
    EXPECT_EQ(dwg_pages::le32(header, 28), data_sum);
    Bytes unsummed = header;
    for (int i = 0; i < 4; ++i) unsummed[24 + i] = 0;
    EXPECT_EQ(dwg_pages::le32(header, 24), kit::dwg::page_checksum(data_sum, unsummed));
    const std::uint32_t section = dwg_pages::le32(header, 4);
    // The summary, the application info and its history and the file dependencies are stored plain.
    if (section == 9 || section == 11 || section == 12 || section == 13) continue;
    const auto data = dwg_pages::decompress(body, kit::dwg::kMaxPageData);
    packed += size;
    unpacked += data.size();
  }
  EXPECT_GT(data_pages, 10u);
  EXPECT_LT(packed * 2, unpacked);
}

// A byte changed inside a compressed data page or inside the page map is reported by the reader
// that checks the pages.
TEST_P(DwgPagedFile, DamagedPagesAreReported) {
  const auto db = traced(20, 200);
  const std::string name = kit::version_name(GetParam());
  const fs::path good = temp_dir() / ("damage_" + name + ".dwg");
  kit::save(*db, good.string(), kit::FileType::Dwg, GetParam());
  const Bytes file = read_file(good);
  const auto clean = readers::read(readers::Reader::Libredwg, good.string());
  ASSERT_TRUE(clean.ok) << clean.raw;

  std::size_t map_at = 0;
  const auto pages = dwg_pages::page_map(file, &map_at);
  // The first page of the objects (section 7).
  std::size_t objects_page = 0, objects_size = 0;
  for (const auto& [number, page] : pages) {
    const std::uint32_t mask = 0x4164536Bu ^ static_cast<std::uint32_t>(page.address);
    if ((dwg_pages::le32(file, page.address + 4) ^ mask) == 7 && objects_page == 0) {
      objects_page = page.address;
      objects_size = dwg_pages::le32(file, page.address + 8) ^ mask;
    }
  }
  ASSERT_NE(objects_page, 0u);
  // The sixth byte of the page's opening literal run (past the objects' 4-byte marker): data
  // that decompresses as before, so only the page's checksum can tell.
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
  struct Case {
    const char* what;
    std::size_t offset;
  };
  std::vector<Case> cases = {
      {"a literal of the compressed objects", literal + 5},
      // The low byte of the first page's size, a literal of the page map's first run.
      {"page map", map_at + 20 + 1 + 4},
  };
  // A byte in the middle of the page changes what it decompresses to as well. (LibreDWG loops
  // on that damage in some files of R2010 and R2013, and in this R2004 file on the middle byte
  // itself, which says nothing of our checksums: the byte after it is taken.)
  if (GetParam() == kit::Version::AC1018)
    cases.push_back({"compressed objects", objects_page + 32 + objects_size / 2 + 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = file;
    bad[c.offset] = static_cast<std::uint8_t>(bad[c.offset] ^ 0x10);
    const fs::path p = temp_dir() / ("damaged_" + name + ".dwg");
    write_file(p, bad);
    const auto r = readers::read(readers::Reader::Libredwg, p.string());
    ASSERT_TRUE(r.ran) << r.raw;
    EXPECT_FALSE(r.ok) << r.raw;
    const auto at = r.raw.find("\"error\":");
    ASSERT_NE(at, std::string::npos) << r.raw;
    EXPECT_NE(std::stoi(r.raw.substr(at + 8)), 0) << r.raw;
  }
}

INSTANTIATE_TEST_SUITE_P(PagedVersions, DwgPagedFile,
                         ::testing::Values(kit::Version::AC1018, kit::Version::AC1024, kit::Version::AC1027),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

}  // namespace
