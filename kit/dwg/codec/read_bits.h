// Bounded bit-stream reader for the DWG binary format: the bit-coded numbers, handles, texts and
// colours sections and objects are made of. Every read checks the bits that remain before it
// takes any; reading past the end of the stream is the kit's FileError, never a read beyond the
// bytes given.
#pragma once

#include "kit/dwg/codec/bit_writer.h"
#include "kit/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kit::dwg {

// A file that cannot be read: the kit's FileError with the text "DWG: " and why.
[[noreturn]] void read_failure(const std::string& why);

// A handle reference as the stream stores it: the 4-bit code and the value (for the relative
// codes 6, 8, 10 and 12 the offset from the object's own handle).
struct HandleRef {
    unsigned code = 0;
    std::uint64_t value = 0;
    // The handle referred to; `self` is the handle of the object the reference stands in.
    std::uint64_t absolute(std::uint64_t self) const;
};

// A colour as read: the index (negative for a layer that is off) and 0xRRGGBB of a true colour,
// or kNoTrueColour.
struct ReadColor {
    std::int16_t index = 0;
    std::uint32_t rgb = 0xFFFFFFFF;
    bool book_reference = false;  // an entity colour from a colour book: a handle follows in the handle stream
};

class BitReader;

// The string stream of data that ends at `data_end` (a bit position of `data`): from R2007 the
// last bit before data_end tells whether the texts have a stream, and the sizes before it where
// the stream starts. Returns that stream (empty when there is none) and shortens `data` to end
// where it begins. FileError when the sizes leave the data.
BitReader split_string_stream(BitReader& data, std::size_t data_end);

class BitReader {
public:
    // Reads bits [begin_bit, end_bit) of bytes; end_bit is clamped to the bytes' size.
    BitReader(std::span<const std::uint8_t> bytes, kit::Version version, std::size_t begin_bit = 0,
              std::size_t end_bit = SIZE_MAX);

    kit::Version version() const { return version_; }
    std::size_t position() const { return pos_; }
    std::size_t end() const { return end_; }
    std::size_t remaining() const { return end_ - pos_; }
    // Moves to a bit position inside the stream (FileError beyond its end).
    void seek(std::size_t bit);
    // Shortens the stream to end at `bit` (never lengthens it).
    void limit(std::size_t bit);
    void align_byte();

    bool b();
    unsigned bb();
    unsigned three_b();
    std::uint32_t bits(unsigned count);  // up to 32

    std::uint8_t rc();
    std::uint16_t rs();
    std::uint32_t rl();
    double rd();
    // Skips whole bytes (bounded like every read).
    void skip_bytes(std::size_t count);

    std::uint16_t bs();
    std::uint32_t bl();
    std::uint64_t bll();
    double bd();
    double dd(double default_value);
    double bt();
    void be(double& x, double& y, double& z);
    void rd2(double& x, double& y);
    void bd2(double& x, double& y);
    void bd3(double& x, double& y, double& z);

    std::uint64_t mc();
    std::int64_t signed_mc();
    std::uint32_t ms();
    // Object type: a BS until R2007, the two-bit-coded form (OT) from R2010.
    std::uint16_t object_type();

    HandleRef h();

    // TV: a BS length and 8-bit bytes in ANSI_1252 with \U+XXXX escapes, returned as UTF-8
    // (trailing NULs dropped).
    std::string tv();
    // TU: a BS length in UTF-16 units, returned as UTF-8, unpaired surrogates as U+FFFD
    // (trailing NULs dropped).
    std::string tu();
    // TV until R2004, TU from R2007; read from the string stream when one is set.
    std::string t();
    // From R2007 the texts of a section or object stand in a string stream of their own at the
    // end of its data: t() reads them from `strings` (which must outlive this reader), or from
    // this stream again when null.
    void set_string_stream(BitReader* strings) { strings_ = strings; }

    // CMC: the index, and from R2004 the colour value and its names.
    ReadColor cmc();
    // ENC: from R2004 the flagged entity colour (transparency and colour book reference skipped);
    // before, a CMC.
    ReadColor enc();

private:
    void need(std::size_t count) const;

    std::span<const std::uint8_t> bytes_;
    kit::Version version_;
    BitReader* strings_ = nullptr;
    std::size_t pos_ = 0, end_ = 0;
};

}  // namespace kit::dwg
