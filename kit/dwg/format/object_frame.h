// The frame of an object in the object data, as the writer puts it around an object's fields and
// the reader takes it off: the object's size (an MS) and from R2010 its handle stream's size in
// bits (an MC); then the type (a BS, from R2010 a BOT); from R2000 to R2007 the data's size in bits
// (an RL); the handle; the extended data; an entity's proxy graphics; until R2000 the data's size
// in bits there instead; the fields; from R2007 the string stream that ends the data; the handle
// stream; and a CRC-16 of all that from the size on.
#pragma once

#include "kit/dwg/codec/bit_writer.h"
#include "kit/version.h"

#include <cstdint>
#include <span>

namespace kit::dwg {

struct ObjectFrame {
    explicit constexpr ObjectFrame(kit::Version v)
        : type_bot(v >= kit::Version::AC1024),
          handle_bits_in_frame(v >= kit::Version::AC1024),
          data_bits_after_type(v >= kit::Version::AC1015 && v < kit::Version::AC1024),
          data_bits_after_common(v < kit::Version::AC1015),
          string_stream(v >= kit::Version::AC1021),
          graphics_size_bll(v >= kit::Version::AC1024) {}

    bool type_bot;                // the type is a BOT (before, a BS)
    bool handle_bits_in_frame;    // the handle stream's size in bits follows the object's size
    bool data_bits_after_type;    // the data's size in bits follows the type
    bool data_bits_after_common;  // the data's size in bits follows the extended data and graphics
    bool string_stream;           // texts go into a string stream at the end of the data
    bool graphics_size_bll;       // an entity's proxy graphics size is a BLL (before, an RL)
};

// The checksum that follows an object: over its size fields and its bytes.
inline std::uint16_t object_checksum(std::span<const std::uint8_t> framed) {
    return crc16(framed, kCrc16SectionSeed);
}

}  // namespace kit::dwg
