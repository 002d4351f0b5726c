// Reads a binary CGM back element by element for the tests, checking every length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cgmtest {

struct Element {
  unsigned element_class, id;
  std::vector<uint8_t> parameters;
  int word(size_t i) const { return int16_t(uint16_t(parameters[2 * i] << 8 | parameters[2 * i + 1])); }
};

// The elements, or an error text when a length runs past the end or the file does not end with
// END METAFILE.
inline std::vector<Element> parse(const std::string& bytes, std::string* error) {
  std::vector<Element> elements;
  size_t at = 0;
  auto be16 = [&](size_t i) { return unsigned(uint8_t(bytes[i])) << 8 | uint8_t(bytes[i + 1]); };
  while (at < bytes.size()) {
    if (at + 2 > bytes.size()) {
      *error = "header past the end";
      return elements;
    }
    unsigned head = be16(at);
    at += 2;
    size_t length = head & 31;
    if (length == 31) {
      if (at + 2 > bytes.size()) {
        *error = "long length past the end";
        return elements;
      }
      length = be16(at);
      at += 2;
      if (length & 0x8000) {
        *error = "partitioned parameters";
        return elements;
      }
    }
    if (at + length + (length & 1) > bytes.size()) {
      *error = "parameters past the end";
      return elements;
    }
    Element e{head >> 12, (head >> 5) & 0x7F, std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + length))};
    at += length + (length & 1);
    elements.push_back(e);
  }
  if (elements.empty() || elements.back().element_class != 0 || elements.back().id != 2) *error = "no END METAFILE at the end";
  return elements;
}

}  // namespace cgmtest
