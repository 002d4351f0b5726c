// The object kinds that a DWG file of a version stores under a class number rather than a fixed
// type, and the class section that names them.
#pragma once

#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/format/field_io.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::dwg {

enum class ClassKind { DictionaryWithDefault, Placeholder, Layout, LwPolyline, Hatch };

struct ClassDef {
    ClassKind kind;
    std::uint16_t number;
    std::uint16_t proxy_flags;
    std::string app, cpp, dxf;
    bool entity;
};

// The classes a file of the version declares, numbered from 500.
std::vector<ClassDef> classes_for(kit::Version version);
// The type number of a kind: its class number, or its fixed type where the version has one.
std::uint16_t class_type(ClassKind kind, kit::Version version);

// The number of the drawing's objects of each kind (by ClassKind) that a file of the version
// stores under a class number.
std::array<std::uint32_t, 5> class_instances(const Drawing& drawing, kit::Version version);

// The class version and maintenance release a class record gives from R2004.
inline constexpr std::uint32_t kClassVersion = 22, kClassMaintenance = 42;

// A record of the classes section as the file stores it.
struct ClassRecord {
    std::uint16_t number = 0, proxy_flags = 0;
    std::string app, cpp, dxf;
    bool entity = false;
    // From R2004: the number of the file's objects of the class, and the class's version and
    // maintenance release.
    std::uint32_t instances = 0, class_version = 0, maintenance = 0;
};

// What the classes section's data holds before its records, from R2004: the highest class
// number and two bytes and a bit of no known meaning.
template <class IO>
void class_section_head(IO& io, Rec<IO, std::uint16_t>& max_number) {
    if (!io.since(kit::Version::AC1018)) return;
    io.bs(max_number);
    io.fixed_rc(0);
    io.fixed_rc(0);
    io.fixed_b(true);
}

// The class names go to the string stream from R2007.
template <class IO>
void fields(IO& io, Rec<IO, ClassRecord>& c) {
    io.bs(c.number);
    io.bs(c.proxy_flags);
    io.t(c.app);
    io.t(c.cpp);
    io.t(c.dxf);
    io.fixed_b(false);  // not a zombie
    // The item class: 0x1F2 for an entity, 0x1F3 for another object.
    if constexpr (IO::reading) {
        std::uint16_t item = 0;
        io.bs(item);
        c.entity = item == 0x1F2;
    } else {
        io.fixed_bs(c.entity ? 0x1F2 : 0x1F3);
    }
    if (io.since(kit::Version::AC1018)) {
        io.bl(c.instances);
        io.bl(c.class_version);
        io.bl(c.maintenance);
        io.fixed_bl(0);
        io.fixed_bl(0);
    }
}

}  // namespace kit::dwg
