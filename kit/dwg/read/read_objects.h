// Decoding of one object of a DWG file's object data into the DWG model: its frame (size, data,
// checksum), the common data of objects and entities, and the fields of each kind the kit
// models. Objects of other kinds are reported by name and left out.
#pragma once

#include "kit/dwg/format/dwg_model.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace kit::dwg {

struct ClassInfo {
    std::string dxf_name;
    bool entity = false;
    // From R2004: the number of the file's objects of the class, and the class's version and
    // maintenance release.
    std::uint32_t instances = 0, class_version = 0, maintenance = 0;
};

// The standard records are what an entity's line type flags stand for (R14 has one for by layer).
struct ObjectContext : StandardRecords {
    kit::Version version = kit::Version::AC1015;
    const std::map<std::uint16_t, ClassInfo>* classes = nullptr;  // by class number
    bool verify_checksums = true;
    bool strict = false;  // as DwgReadOptions::strict
};

struct DecodedObject {
    std::optional<Object> object;  // empty for a kind the kit does not model
    std::string kind;              // the kind's DXF name (or "type N")
    bool entity = false;
    // Until R2000: the entity chain, and a block record's first and last entity.
    Handle handle = 0, prev = 0, next = 0;
    Handle first_entity = 0, last_entity = 0;
};

// The object whose frame starts `offset` bytes into `data`. Throws kit::Error (FileError) for a
// frame or field that leaves its data, or a checksum that does not match.
DecodedObject decode_object(std::span<const std::uint8_t> data, std::size_t offset, const ObjectContext& context);

}  // namespace kit::dwg
