// Writes a DWG file of format AC1014 (R14), AC1015 (R2000), AC1018 (R2004), AC1024 (R2010) or
// AC1027 (R2013) from the DWG model.
#pragma once

#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/format/write_error.h"

#include <cstdint>
#include <map>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit::dwg {

// Whether this writer writes the version (every one it knows).
bool can_write(kit::Version version);

// The whole file in memory. Throws DwgWriteError for a version it cannot write or a drawing whose
// handles are missing, zero or repeated.
std::vector<std::uint8_t> write_dwg(const Drawing& drawing, kit::Version version);

// The previous and next entity of each entity in its block record's chain, looked up by the
// entity: a sorted table, three handles an entity.
class EntityLinks {
public:
    using Entry = std::pair<Handle, std::pair<Handle, Handle>>;
    using const_iterator = std::vector<Entry>::const_iterator;
    // Entries are added in any order; for an entity added twice the later one holds.
    void add(Handle entity, Handle prev, Handle next) {
        entries_.push_back({entity, {prev, next}});
        sorted_ = false;
    }
    // Sorts the table; find needs it sorted.
    void sort();
    const_iterator find(Handle entity) const;
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    bool sorted_ = true;
};

// What an object's encoding needs to know of the drawing around it.
struct EncodeContext : StandardRecords {
    kit::Version version = kit::Version::AC1015;
    // Previous and next entity of each entity in its block record's chain (before R2004).
    EntityLinks links;
};

// The encoded bytes of one object as they stand in the object data (size, data, checksum).
std::vector<std::uint8_t> encode_object(const Object& object, const EncodeContext& context);

// Where objects are encoded one after another: the streams an object is built in, kept from one
// object to the next so that they grow only for the largest, and the bytes the encoded objects
// are appended to.
struct ObjectSink {
    ObjectSink(kit::Version version, std::vector<std::uint8_t>& into);
    BitWriter data, strings, handles, frame;
    std::vector<std::uint8_t>& out;
};
// The same bytes appended to sink.out. Throws std::invalid_argument for a sink of another
// version than the context's.
void encode_object(const Object& object, const EncodeContext& context, ObjectSink& sink);

}  // namespace kit::dwg
