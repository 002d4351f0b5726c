// The two sides a description of a record's fields runs on. A description is a function
// template over the side, `fields(io, record)`: it names each field once, in the order the format
// stores it, with the versions that hold it, and WriteFields puts the field into the bit writers
// while ReadFields takes it from the bit readers. Fields of a fixed value (what the kit does not
// keep) are written with that value and read past. The rare field one side treats differently
// stands in a branch on `IO::reading`.
#pragma once

#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/codec/read_bits.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kit::dwg {

class WriteFields;
class ReadFields;

// The record a description takes on a side: the writer only looks at it, the reader fills it in.
template <class IO, class T>
using Rec = std::conditional_t<IO::reading, T, const T>;

// The stream whose remaining bits bound a count the reader takes (each item needs some bits of it).
enum class Room { Data, Strings, Handles };

// The number of items of a list as the format counts them.
template <class V>
std::uint32_t count_of(const V& items) {
    return static_cast<std::uint32_t>(items.size());
}

// Throws the writer's error for a value that does not fit the byte the format stores it in.
void check_byte_value(std::int16_t value, const char* name);
// Throws the writer's error for a count of `what` beyond what a byte counts.
void check_count_byte(std::uint32_t count, const char* what);
// Throws the writer's error for a count of `what` beyond what a short counts.
void check_count_short(std::uint32_t count, const char* what);
// Throws the writer's error: a record holds what the format cannot store.
[[noreturn]] void refuse_to_write(const std::string& why);

// A date (Julian day) or a time span as whole days and milliseconds (the writer's error for a
// value the format cannot store), and back.
struct JulianParts {
    std::uint32_t days = 0, milliseconds = 0;
};
JulianParts julian_parts(double days, const char* name);
double julian_value(std::uint32_t days, std::uint32_t milliseconds);

// Writes into the data, string and handle streams (until R2004 all three may be one stream).
class WriteFields {
public:
    static constexpr bool reading = false;
    WriteFields(BitWriter& data, BitWriter& strings, BitWriter& handles) : d_(data), s_(strings), h_(handles) {}

    kit::Version version() const { return d_.version(); }
    bool since(kit::Version v) const { return d_.version() >= v; }

    void b(const bool& v) { d_.write_b(v); }
    void bb(const unsigned& v) { d_.write_bb(v); }
    void bs(const std::int16_t& v) { d_.write_bs(static_cast<std::uint16_t>(v)); }
    void bs(const std::uint16_t& v) { d_.write_bs(v); }
    void bl(const std::uint32_t& v) { d_.write_bl(v); }
    void rc(const std::uint8_t& v) { d_.write_rc(v); }
    void rd(const double& v) { d_.write_rd(v); }
    void dd(const double& v, double default_value) { d_.write_dd(v, default_value); }
    void bd(const double& v) { d_.write_bd(v); }
    void rc(const std::int16_t& v, const char* name) {
        check_byte_value(v, name);
        d_.write_rc(static_cast<std::uint8_t>(v));
    }
    // A short kept in a long, with its sign.
    void bl_signed(const std::int16_t& v) { d_.write_bl(static_cast<std::uint32_t>(static_cast<std::int32_t>(v))); }
    void t(const std::string& v) { s_.write_t(v); }
    // Until R2004 an 8-bit text in the data, whatever stream the other texts go to.
    void tv(const std::string& v) { d_.write_tv(v); }
    void cmc(const std::int16_t& index) { d_.write_cmc(index); }
    void cmc(const std::int16_t& index, const std::uint32_t& rgb) { d_.write_cmc(index, rgb); }
    // An entity's colour; the writer names no colour book.
    void enc(const std::int16_t& index, const std::uint32_t& rgb, const bool&) { d_.write_enc(index, rgb); }
    // A lineweight in hundredths of a millimetre, stored as its code in a byte.
    void lineweight(const std::int16_t& v) { d_.write_rc(lineweight_code(v)); }
    void p3(const Point3& p) { d_.write_3bd(p.x, p.y, p.z); }
    void rd2(const Point2& p) { d_.write_2rd(p.x, p.y); }
    void bd2(const Point2& p) { d_.write_2bd(p.x, p.y); }
    void days(const double& v, const char* name) {
        const JulianParts p = julian_parts(v, name);
        d_.write_bl(p.days);
        d_.write_bl(p.milliseconds);
    }
    // A reference; `min_bytes` pads its value with leading zero bytes.
    void h(unsigned code, const Handle& v, unsigned min_bytes = 0) { h_.write_h(code, v, min_bytes); }
    // A reference whose code tells something of its own.
    void h_coded(const unsigned& code, const Handle& v) { h_.write_h(code, v); }
    // A reference in the data stream itself (HANDSEED; every reference of R14 headers).
    void h_in_data(unsigned code, const Handle& v) { d_.write_h(code, v); }

    // Fields of a fixed value.
    void fixed_b(bool v) { d_.write_b(v); }
    void fixed_bs(std::uint16_t v) { d_.write_bs(v); }
    void fixed_bl(std::uint32_t v) { d_.write_bl(v); }
    void fixed_bll(std::uint64_t v) { d_.write_bll(v); }
    void fixed_bd(double v) { d_.write_bd(v); }
    void fixed_p3(double x, double y, double z) { d_.write_3bd(x, y, z); }
    void fixed_t(std::string_view v) { s_.write_t(v); }
    void fixed_h(unsigned code, Handle v) { h_.write_h(code, v); }
    void fixed_bb(unsigned v) { d_.write_bb(v); }
    void fixed_rc(std::uint8_t v) { d_.write_rc(v); }
    void fixed_rd(double v) { d_.write_rd(v); }
    void fixed_rd2(double x, double y) { d_.write_2rd(x, y); }
    void fixed_bd2(double x, double y) { d_.write_2bd(x, y); }
    void fixed_bt(double v) { d_.write_bt(v); }
    void fixed_be(double x, double y, double z) { d_.write_be(x, y, z); }
    void fixed_cmc(std::int16_t index) { d_.write_cmc(index); }
    void fixed_cmc(std::int16_t index, std::uint32_t rgb) { d_.write_cmc(index, rgb); }
    // Zero bytes (a reserved area).
    void fixed_bytes(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) d_.write_rc(0);
    }

    // A count of items in a BL or an RC (the reader bounds it by the room its items need).
    void count_bl(const std::uint32_t& n, Room, std::size_t, const char*) { d_.write_bl(n); }
    void count_rc(const std::uint32_t& n, const char* name) {
        check_count_byte(n, name);
        d_.write_rc(static_cast<std::uint8_t>(n));
    }
    void count_bs(const std::uint32_t& n, Room, std::size_t, const char* what) {
        check_count_short(n, what);
        d_.write_bs(static_cast<std::uint16_t>(n));
    }
    void bound(std::uint32_t, Room, std::size_t, const char*) {}
    // The list the reader makes room in for `n` items.
    template <class V>
    void resize(const V&, std::uint32_t) {}

    BitWriter& data() { return d_; }

private:
    BitWriter& d_;
    BitWriter& s_;
    BitWriter& h_;
};

// Reads from the data stream (whose texts come from its string stream from R2007) and the
// handle stream (the same stream until R2004).
class ReadFields {
public:
    static constexpr bool reading = true;
    ReadFields(BitReader& data, BitReader& handles) : d_(data), h_(handles) {}
    // For an object: references relative to `self` are resolved, and from R2007 its texts come
    // from `strings` (also set as the data's string stream).
    ReadFields(BitReader& data, BitReader& strings, BitReader& handles, Handle self)
        : d_(data), h_(handles), s_(&strings), self_(self), relative_(true) {}

    Handle self() const { return self_; }

    kit::Version version() const { return d_.version(); }
    bool since(kit::Version v) const { return d_.version() >= v; }

    void b(bool& v) { v = d_.b(); }
    void bb(unsigned& v) { v = d_.bb(); }
    void bs(std::int16_t& v) { v = static_cast<std::int16_t>(d_.bs()); }
    void bs(std::uint16_t& v) { v = d_.bs(); }
    void bl(std::uint32_t& v) { v = d_.bl(); }
    void rc(std::uint8_t& v) { v = d_.rc(); }
    void rd(double& v) { v = d_.rd(); }
    void dd(double& v, double default_value) { v = d_.dd(default_value); }
    void bd(double& v) { v = d_.bd(); }
    void rc(std::int16_t& v, const char*) { v = d_.rc(); }
    void bl_signed(std::int16_t& v) { v = static_cast<std::int16_t>(static_cast<std::int32_t>(d_.bl())); }
    void t(std::string& v) { v = d_.t(); }
    void tv(std::string& v) { v = d_.tv(); }
    void cmc(std::int16_t& index) { index = d_.cmc().index; }
    void cmc(std::int16_t& index, std::uint32_t& rgb) {
        const ReadColor c = d_.cmc();
        index = c.index;
        rgb = c.rgb;
    }
    void enc(std::int16_t& index, std::uint32_t& rgb, bool& book_reference) {
        const ReadColor c = d_.enc();
        index = c.index;
        rgb = c.rgb;
        book_reference = c.book_reference;
    }
    void lineweight(std::int16_t& v);
    void p3(Point3& p) { d_.bd3(p.x, p.y, p.z); }
    void rd2(Point2& p) { d_.rd2(p.x, p.y); }
    void bd2(Point2& p) { d_.bd2(p.x, p.y); }
    void days(double& v, const char*) {
        const std::uint32_t days = d_.bl();
        v = julian_value(days, d_.bl());
    }
    void h(unsigned, Handle& v, unsigned = 0) { v = ref(); }
    void h_coded(unsigned& code, Handle& v) {
        const HandleRef r = h_.h();
        code = r.code;
        v = relative_ ? r.absolute(self_) : r.value;
    }
    void h_in_data(unsigned, Handle& v) { v = d_.h().value; }

    void fixed_b(bool) { (void)d_.b(); }
    void fixed_bs(std::uint16_t) { (void)d_.bs(); }
    void fixed_bl(std::uint32_t) { (void)d_.bl(); }
    void fixed_bll(std::uint64_t) { (void)d_.bll(); }
    void fixed_bd(double) { (void)d_.bd(); }
    void fixed_p3(double, double, double) {
        double x, y, z;
        d_.bd3(x, y, z);
    }
    void fixed_t(std::string_view) { (void)d_.t(); }
    void fixed_h(unsigned, Handle) { (void)h_.h(); }
    void fixed_bb(unsigned) { (void)d_.bb(); }
    void fixed_rc(std::uint8_t) { (void)d_.rc(); }
    void fixed_rd(double) { (void)d_.rd(); }
    void fixed_rd2(double, double) {
        double x, y;
        d_.rd2(x, y);
    }
    void fixed_bd2(double, double) {
        double x, y;
        d_.bd2(x, y);
    }
    void fixed_bt(double) { (void)d_.bt(); }
    void fixed_be(double, double, double) {
        double x, y, z;
        d_.be(x, y, z);
    }
    void fixed_cmc(std::int16_t) { (void)d_.cmc(); }
    void fixed_cmc(std::int16_t, std::uint32_t) { (void)d_.cmc(); }
    void fixed_bytes(std::size_t count) { d_.skip_bytes(count); }

    // A count refused when its items, `bits_each` bits at least, cannot fit in what remains of
    // the stream `room` names.
    void count_bl(std::uint32_t& n, Room room, std::size_t bits_each, const char* what) {
        n = d_.bl();
        bound(n, room, bits_each, what);
    }
    void count_rc(std::uint32_t& n, const char*) { n = d_.rc(); }
    void count_bs(std::uint32_t& n, Room room, std::size_t bits_each, const char* what) {
        n = d_.bs();
        bound(n, room, bits_each, what);
    }
    void bound(std::uint32_t n, Room room, std::size_t bits_each, const char* what) const;
    template <class V>
    void resize(V& items, std::uint32_t n) {
        items.resize(n);
    }

    BitReader& data() { return d_; }
    BitReader& handles() { return h_; }

private:
    Handle ref() {
        const HandleRef r = h_.h();
        return relative_ ? r.absolute(self_) : r.value;
    }

    BitReader& d_;
    BitReader& h_;
    BitReader* s_ = nullptr;
    Handle self_ = 0;
    bool relative_ = false;
};

}  // namespace kit::dwg
