// The header variables section and the dimension variables, written and read by one
// description of their fields (header_fields.h).
#include "kit/dwg/format/header_fields.h"

#include "kit/dwg/format/write_error.h"

#include <cmath>
#include <string>

namespace kit::dwg {

namespace {
// Dividing a day's fraction by this gives milliseconds: 0.75 of a day is 64800000.
constexpr double kMillisecondsPerDay = 86400000.0;
}

// WriteFields::rc calls this before narrowing a signed short to a byte, so -1 or 256 stops the
// write instead of wrapping.
void check_byte_value(std::int16_t value, const char* name) {
    if (value < 0 || value > 0xFF)
        throw DwgWriteError(std::string(name) + " " + std::to_string(value) + " is not 0 to 255");
}

void check_count_byte(std::uint32_t count, const char* what) {
    if (count > 0xFF) throw DwgWriteError(std::string("more ") + what + " than a byte counts (" + std::to_string(count) + ")");
}

void check_count_short(std::uint32_t count, const char* what) {
    if (count > 0xFFFF) throw DwgWriteError(std::string("more ") + what + " than a short counts (" + std::to_string(count) + ")");
}

void refuse_to_write(const std::string& why) { throw DwgWriteError(why); }

void ReadFields::lineweight(std::int16_t& v) { v = lineweight_from_code(d_.rc()); }

// Picks the reader the count is measured against: Data and Handles map to their own readers, while
// Strings uses the separate string stream only when one was given and the version is R2007 or
// later, and the data otherwise. Dividing the remaining bits, rather than multiplying the count,
// cannot overflow: with 100 bits left and 4 bits each, 25 items pass and 26 fail. A bits_each of 0
// turns the check off.
void ReadFields::bound(std::uint32_t n, Room room, std::size_t bits_each, const char* what) const {
    const BitReader& r = room == Room::Data ? d_ : room == Room::Handles ? h_ : s_ != nullptr && d_.version() >= kit::Version::AC1021 ? *s_ : d_;
    if (bits_each != 0 && n > r.remaining() / bits_each) read_failure(std::string("more ") + what + " than the object holds");
}

void throw_missing_plot_style() {
    throw DwgWriteError("CEPSNTYPE 3 (plot style by object) without the plot style it names");
}

// The negated test also rejects NaN, which fails every comparison.
JulianParts julian_parts(double days, const char* name) {
    if (!(days >= 0 && days < 4294967296.0))
        throw DwgWriteError(std::string(name) + " is not a day count a DWG file can store");
    double whole = std::floor(days);
    double ms = std::round((days - whole) * kMillisecondsPerDay);
    // A fraction just below a whole day, such as 0.9999999999, rounds to 86400000 ms, so it is
    // carried into the day count, which can then pass the limit.
    if (ms >= kMillisecondsPerDay) {  // rounded up to the next day
        whole += 1;
        ms = 0;
        if (whole >= 4294967296.0) throw DwgWriteError(std::string(name) + " is not a day count a DWG file can store");
    }
    return {static_cast<std::uint32_t>(whole), static_cast<std::uint32_t>(ms)};
}

double julian_value(std::uint32_t days, std::uint32_t milliseconds) {
    return static_cast<double>(days) + static_cast<double>(milliseconds) / kMillisecondsPerDay;
}

// The bit layout is: bits 0 to 4 hold the lineweight code, 5 and 6 ENDCAPS, 7 and 8 JOINSTYLE
// (ENDCAPS 2 gives 0x40). The LWDISPLAY and XEDIT bits are set when the variable is off.
std::uint32_t r2000_flags(const HeaderVars& hv) {
    auto two_bits = [](std::int16_t v, const char* name) {
        if (v < 0 || v > 3) throw DwgWriteError(std::string(name) + " " + std::to_string(v) + " is not 0 to 3");
        return static_cast<std::uint32_t>(v);
    };
    std::uint32_t flags = lineweight_code(hv.celweight) & 0x1Fu;
    flags |= two_bits(hv.endcaps, "ENDCAPS") << 5;
    flags |= two_bits(hv.joinstyle, "JOINSTYLE") << 7;
    if (!hv.lwdisplay) flags |= 0x0200;
    if (!hv.xedit) flags |= 0x0400;
    if (hv.extnames) flags |= 0x0800;
    if (hv.pstylemode) flags |= 0x2000;
    if (hv.olestartup) flags |= 0x4000;
    return flags;
}

// Mirrors r2000_flags bit for bit, inverting the LWDISPLAY and XEDIT bits back.
void set_r2000_flags(HeaderVars& hv, std::uint32_t flags) {
    hv.celweight = lineweight_from_code(flags & 0x1F);
    hv.endcaps = static_cast<std::int16_t>((flags >> 5) & 3);
    hv.joinstyle = static_cast<std::int16_t>((flags >> 7) & 3);
    hv.lwdisplay = (flags & 0x0200) == 0;
    hv.xedit = (flags & 0x0400) == 0;
    hv.extnames = (flags & 0x0800) != 0;
    hv.pstylemode = (flags & 0x2000) != 0;
    hv.olestartup = (flags & 0x4000) != 0;
}

void write_header_vars(BitWriter& data, BitWriter& strings, BitWriter& handles, const HeaderVars& header,
                       Handle handseed) {
    WriteFields io(data, strings, handles);
    // header_fields takes a non-const HeaderVars, so the const input is copied.
    HeaderVars hv = header;
    header_fields(io, hv, handseed);
}

void read_header_vars(BitReader& data, BitReader& handles, HeaderVars& header, Handle& handseed) {
    // With no self handle, references keep the values as stored.
    ReadFields io(data, handles);
    header_fields(io, header, handseed);
}

}  // namespace kit::dwg
