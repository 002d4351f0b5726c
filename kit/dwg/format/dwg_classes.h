// The object kinds that a DWG file of a version stores under a class number rather than a fixed
// type, and the class section that names them.
#pragma once

#include "kit/dwg/format/dwg_model.h"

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

}  // namespace kit::dwg
