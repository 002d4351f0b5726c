// The sections of a DWG file as byte buffers, made apart from the file structure that holds them:
// the flat layout of R14 and R2000 and the paged one of R2004 and later call the same functions.
#pragma once

#include "kit/dwg/write/dwg_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace kit {
class Workers;
}

namespace kit::dwg {

// The objects of a file as the encoder takes them: their number, handles and costs up front, and
// each object only when its turn to be encoded comes, so that a source can make its objects a run
// at a time instead of holding a copy of them all.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;
    virtual const HeaderVars& header() const = 0;
    virtual std::size_t size() const = 0;
    virtual Handle handle(std::size_t i) const = 0;
    // Roughly what encoding object i costs: its vertices for the polylines and hatches that have
    // many, one for the rest.
    virtual std::size_t cost(std::size_t i) const = 0;
    // Calls each(object) for the objects from `from` up to `to`, in order. Runs on several threads
    // at once, for ranges that do not overlap.
    virtual void visit(std::size_t from, std::size_t to, const std::function<void(const Object&)>& each) const = 0;
    // Calls each(entities) with the entity chain of every block record, in the source's order.
    virtual void block_chains(const std::function<void(const std::vector<Handle>&)>& each) const = 0;
    // The number of the source's objects of each kind (by ClassKind) that a file of the version
    // stores under a class number.
    virtual std::array<std::uint32_t, 5> class_instances(kit::Version version) const = 0;
};

// A drawing the caller holds, as a source.
class DrawingObjects final : public ObjectSource {
public:
    explicit DrawingObjects(const Drawing& drawing) : drawing_(drawing) {}
    const HeaderVars& header() const override { return drawing_.header; }
    std::size_t size() const override { return drawing_.objects.size(); }
    Handle handle(std::size_t i) const override { return handle_of(drawing_.objects[i]); }
    std::size_t cost(std::size_t i) const override;
    void visit(std::size_t from, std::size_t to, const std::function<void(const Object&)>& each) const override;
    void block_chains(const std::function<void(const std::vector<Handle>&)>& each) const override;
    std::array<std::uint32_t, 5> class_instances(kit::Version version) const override;

private:
    const Drawing& drawing_;
};

// What encoding an object costs, as ObjectSource::cost gives it.
std::size_t encoding_cost(const Object& object);

// Every object of the drawing encoded (size, data, checksum), in the drawing's order, and the
// next free handle. Throws DwgWriteError for handles that are missing, zero or repeated.
struct EncodedObjects {
    std::vector<std::pair<Handle, std::vector<std::uint8_t>>> objects;
    Handle handseed = 1;
};
EncodedObjects encode_objects(const Drawing& drawing, kit::Version version);

// Every object of the drawing encoded and appended to out (which may hold bytes before them), in
// the drawing's order, with each one's handle and offset in out, and the next free handle. Large
// drawings are encoded on a few threads in runs of objects joined in order, so the bytes are
// those of one thread. out gets room for room_after more bytes beyond the objects, for what the
// caller appends next. Throws DwgWriteError as encode_objects does, and for offsets beyond 4 GB.
struct ObjectOffsets {
    std::vector<std::pair<Handle, std::uint32_t>> where;
    Handle handseed = 1;
};
ObjectOffsets append_objects(const Drawing& drawing, kit::Version version, std::vector<std::uint8_t>& out,
                             std::size_t room_after = 0);

// Every object of the source encoded in the source's order and handed on in windows: take(bytes)
// gets the next bytes of the object data, one window after another, each window's objects encoded
// on a few threads for a large source, so that no more than a window of objects (and of their
// encoded bytes) is held at once. Offsets count from the first byte handed on plus `base`. The
// bytes are those of one thread and of one window. Throws as append_objects does.
ObjectOffsets stream_objects(const ObjectSource& source, kit::Version version, std::size_t base,
                             const std::function<void(std::span<const std::uint8_t>)>& take, Workers* workers = nullptr);
// The threads the encoding of the source's objects is worth (the caller's included).
std::size_t threads_for_objects(const ObjectSource& source);
// The most bytes the source's objects can take when encoded, from their costs; room reserved for
// them and never touched costs no memory.
std::size_t encoded_size_bound(const ObjectSource& source);
// The next free handle of the source: the one after its highest.
Handle handseed_of(const ObjectSource& source);

// The code by which a file names the version of the program that wrote it (that of its own
// format version here).
std::uint8_t application_version(kit::Version version);
constexpr std::uint16_t kCodePage = 30;  // ANSI_1252
// The maintenance release the paged files of R2010 and later name, as genuine ones do: above 3,
// which tells readers that the framed sections carry the high word of their size (0 before).
std::uint8_t maintenance_release(kit::Version version);

// The header variables between their sentinels, with size and checksum.
std::vector<std::uint8_t> header_section(const HeaderVars& header, kit::Version version, Handle handseed);
// The classes between their sentinels, with size and checksum; from R2004 each with the number of
// the source's objects of its kind.
std::vector<std::uint8_t> classes_section(const ObjectSource& source, kit::Version version);
// The object map: handles and the offsets of their objects (sorted by handle), in pieces of at
// most 2032 bytes with their checksums.
std::vector<std::uint8_t> object_map(std::vector<std::pair<Handle, std::uint32_t>> offsets, kit::Version version);
// The auxiliary header (from R2000).
std::vector<std::uint8_t> aux_header(const HeaderVars& header, kit::Version version, Handle handseed);
// The template section: an empty description and MEASUREMENT. From R2007 the description is
// UTF-16 and keeps its terminating zero, counted in its length.
std::vector<std::uint8_t> template_section(const HeaderVars& header, kit::Version version = kit::Version::AC1015);
inline std::vector<std::uint8_t> template_section(const Drawing& drawing, kit::Version version = kit::Version::AC1015) {
    return template_section(drawing.header, version);
}

// The 16-byte sentinels that frame sections.
extern const std::uint8_t kHeaderBegin[16], kHeaderEnd[16], kClassesBegin[16], kClassesEnd[16];

// The file of R2004 and later in pages (dwg_r2004.cpp).
std::vector<std::uint8_t> write_paged(const ObjectSource& source, kit::Version version);
// The whole file of any version the writer writes, from a source. Throws as write_dwg does.
std::vector<std::uint8_t> write_dwg(const ObjectSource& source, kit::Version version);

}  // namespace kit::dwg
