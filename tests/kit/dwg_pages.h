// A reader of the paged DWG structure (R2004 and later), written for the tests from the format's
// description and apart from the writer: the LZ77 decompressor, the file header's block and the
// page map, so that tests can check and damage what the writer made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace dwg_pages {

inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("read past the end");
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Decompresses a page stream up to its end code; throws on any opcode or reference that leaves
// the data, or output beyond limit.
inline std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> in, std::size_t limit) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t {
    if (i >= in.size()) throw std::runtime_error("compressed stream ends without its end code");
    return in[i++];
  };
  auto long_count = [&](std::size_t base) {
    std::size_t n = 0;
    std::uint8_t b;
    while ((b = next()) == 0) n += 255;
    return base + n + b;
  };
  auto literals = [&](std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out.push_back(next());
    if (out.size() > limit) throw std::runtime_error("more output than the page holds");
  };
  auto literal_run = [&](std::uint8_t op) { return op == 0 ? long_count(0x0F) + 3 : std::size_t{op} + 3u; };
  std::uint8_t op = next();
  if (op < 0x10) {
    literals(literal_run(op));
    op = next();
  }
  for (;;) {
    if (op == 0x11) return out;
    std::size_t length = 0, offset = 0;
    unsigned tail = 0;
    if (op >= 0x40) {
      const std::uint8_t b = next();
      length = (op >> 4) - 1u;
      offset = (((op >> 2) & 3u) | static_cast<std::size_t>(b) << 2) + 1;
      tail = op & 3u;
    } else if (op >= 0x20) {
      length = (op & 0x1F) == 0 ? long_count(0x21) : (op & 0x1Fu) + 2u;
      const std::uint8_t b1 = next(), b2 = next();
      offset = (b1 >> 2 | static_cast<std::size_t>(b2) << 6) + 1;
      tail = b1 & 3u;
    } else if (op >= 0x10) {
      length = (op & 7) == 0 ? long_count(9) : (op & 7u) + 2u;
      const std::uint8_t b1 = next(), b2 = next();
      offset = (b1 >> 2 | static_cast<std::size_t>(b2) << 6) + 0x4000 + (op & 8u ? 0x4000u : 0u);
      tail = b1 & 3u;
    } else {
      throw std::runtime_error("literal run where a match was due");
    }
    if (offset > out.size()) throw std::runtime_error("match before the start of the data");
    if (out.size() + length > limit) throw std::runtime_error("more output than the page holds");
    for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
    if (tail != 0) {  // up to three literals ride in the match's low bits
      literals(tail);
      op = next();
    } else {
      op = next();
      if (op < 0x10) {
        literals(literal_run(op));
        op = next();
      }
    }
  }
}

// The file header's block, decrypted.
inline std::vector<std::uint8_t> header_block(std::span<const std::uint8_t> file) {
  if (file.size() < 0x100) throw std::runtime_error("file too short");
  std::vector<std::uint8_t> block(file.begin() + 0x80, file.begin() + 0x80 + 0x6C);
  std::uint32_t seed = 1;
  for (auto& b : block) {
    seed = seed * 0x343FD + 0x269EC3;
    b = static_cast<std::uint8_t>(b ^ (seed >> 16));
  }
  return block;
}

struct Page {
  std::size_t address = 0, size = 0;
};

// The pages by number, from the page map the header block points at; the address of the page
// map page itself in page_map_at.
inline std::map<std::int32_t, Page> page_map(std::span<const std::uint8_t> file, std::size_t* page_map_at = nullptr) {
  const auto block = header_block(file);
  const std::size_t at = static_cast<std::size_t>(le32(block, 0x54)) + 0x100;
  if (page_map_at != nullptr) *page_map_at = at;
  const std::uint32_t size = le32(file, at + 4), compressed = le32(file, at + 8);
  if (at + 20 + compressed > file.size()) throw std::runtime_error("page map beyond the file");
  const auto data = decompress(file.subspan(at + 20, compressed), size);
  std::map<std::int32_t, Page> pages;
  std::size_t address = 0x100;
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const auto number = static_cast<std::int32_t>(le32(data, i));
    const std::size_t page_size = le32(data, i + 4);
    pages[number] = {address, page_size};
    address += page_size;
  }
  return pages;
}

}  // namespace dwg_pages
