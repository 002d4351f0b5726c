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
#include <string>
#include <string_view>

namespace kit::dwg {

class WriteFields;
class ReadFields;

// Throws the writer's error for a value that does not fit the byte the format stores it in.
void check_byte_value(std::int16_t value, const char* name);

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

    DwgVersion version() const { return d_.version(); }
    bool since(DwgVersion v) const { return d_.version() >= v; }

    void b(const bool& v) { d_.write_b(v); }
    void bs(const std::int16_t& v) { d_.write_bs(static_cast<std::uint16_t>(v)); }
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
    void p3(const Point3& p) { d_.write_3bd(p.x, p.y, p.z); }
    void rd2(const Point2& p) { d_.write_2rd(p.x, p.y); }
    void days(const double& v, const char* name) {
        const JulianParts p = julian_parts(v, name);
        d_.write_bl(p.days);
        d_.write_bl(p.milliseconds);
    }
    void h(unsigned code, const Handle& v) { h_.write_h(code, v); }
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

    DwgVersion version() const { return d_.version(); }
    bool since(DwgVersion v) const { return d_.version() >= v; }

    void b(bool& v) { v = d_.b(); }
    void bs(std::int16_t& v) { v = static_cast<std::int16_t>(d_.bs()); }
    void bd(double& v) { v = d_.bd(); }
    void rc(std::int16_t& v, const char*) { v = d_.rc(); }
    void bl_signed(std::int16_t& v) { v = static_cast<std::int16_t>(static_cast<std::int32_t>(d_.bl())); }
    void t(std::string& v) { v = d_.t(); }
    void tv(std::string& v) { v = d_.tv(); }
    void cmc(std::int16_t& index) { index = d_.cmc().index; }
    void p3(Point3& p) { d_.bd3(p.x, p.y, p.z); }
    void rd2(Point2& p) { d_.rd2(p.x, p.y); }
    void days(double& v, const char*) {
        const std::uint32_t days = d_.bl();
        v = julian_value(days, d_.bl());
    }
    void h(unsigned, Handle& v) { v = h_.h().value; }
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

    BitReader& data() { return d_; }

private:
    BitReader& d_;
    BitReader& h_;
};

}  // namespace kit::dwg
