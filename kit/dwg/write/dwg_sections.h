// The sections of a DWG file as byte buffers, made apart from the file structure that holds them:
// the flat layout of R14 and R2000 and the paged one of R2004 and later call the same functions.
#pragma once

#include "kit/dwg/format/sentinels.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/file_output.h"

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

// A file offset or size as the 32-bit field the file keeps it in; a file past 4 GB cannot be written.
inline std::uint32_t to32(std::uint64_t v) {
    if (v > 0xFFFFFFFFu) throw DwgWriteError("DWG file larger than 4 GB");
    return static_cast<std::uint32_t>(v);
}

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
    // many, its entities for a block record (the model space's may list millions), one for the
    // rest.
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
// the drawing's order, with each one's offset in out, and the next free handle. Large drawings are
// encoded on a few threads in runs of objects joined in order, so the bytes are those of one
// thread. Throws DwgWriteError as encode_objects does, and for offsets beyond 4 GB.
struct ObjectOffsets {
    // The offset of each object, in the source's order.
    std::vector<std::uint32_t> offset;
    // The objects in the order of their handles, where the source's order is not that order
    // (empty where it is).
    std::vector<std::uint32_t> by_handle;
    Handle handseed = 1;
    // The object whose handle is the k-th lowest.
    std::size_t nth_by_handle(std::size_t k) const { return by_handle.empty() ? k : by_handle[k]; }
};
ObjectOffsets append_objects(const Drawing& drawing, kit::Version version, std::vector<std::uint8_t>& out);

// What encoding each of a source's objects costs, as ObjectSource::cost gives it, taken once for
// a save, and their sum.
class ObjectCosts {
public:
    explicit ObjectCosts(const ObjectSource& source);
    std::size_t operator[](std::size_t i) const { return each_[i]; }
    std::size_t total() const { return total_; }
    // The most bytes the objects can take when encoded.
    std::size_t encoded_size_bound() const;
    // The threads their encoding is worth (the caller's included).
    std::size_t threads() const;

private:
    std::vector<std::uint32_t> each_;
    std::size_t total_ = 0;
};

// Where the encoded objects go, a window at a time. take(bytes, done) gets the next bytes of the
// object data (`done` is the room reserved for the bytes of the objects handed on so far, these
// bytes' included, of ObjectCosts::encoded_size_bound() in all) and cuts them into pieces of
// work, such as pages to compress; a window comes in a few such calls, one for each run of its
// objects. make(i) does piece i of the window, on any thread, at the same time as other pieces
// and as the encoding of the next window; place() then puts the pieces in the file, in order.
// The bytes stay as they are until place() returns.
class ObjectData {
public:
    virtual ~ObjectData() = default;
    // Returns the number of pieces of work the window's bytes give so far.
    virtual std::size_t take(std::span<const std::uint8_t> bytes, std::size_t done) = 0;
    virtual void make(std::size_t) {}
    virtual void place() {}
};

// Every object of the source encoded in the source's order and handed to `data` in windows, each
// window's objects encoded on a few threads for a large source while the pieces of the window
// before are made, so that no more than two windows of objects (and of their encoded bytes) are
// held at once. Offsets count from the first byte handed on plus `base`. The bytes are those of
// one thread and of one window. Throws as append_objects does.
ObjectOffsets stream_objects(const ObjectSource& source, const ObjectCosts& costs, kit::Version version,
                             std::size_t base, ObjectData& data, Workers* workers = nullptr);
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
// The object map: the source's handles and the offsets of their objects, in the order of the
// handles, in pieces of at most 2032 bytes with their checksums.
std::vector<std::uint8_t> object_map(const ObjectSource& source, const ObjectOffsets& offsets, kit::Version version);
// The auxiliary header (from R2000).
std::vector<std::uint8_t> aux_header(const HeaderVars& header, kit::Version version, Handle handseed);
// The template section: an empty description and MEASUREMENT. From R2007 the description is
// UTF-16 and keeps its terminating zero, counted in its length.
std::vector<std::uint8_t> template_section(const HeaderVars& header, kit::Version version = kit::Version::AC1015);
inline std::vector<std::uint8_t> template_section(const Drawing& drawing, kit::Version version = kit::Version::AC1015) {
    return template_section(drawing.header, version);
}

// The summary information of R2004 and later: empty texts (8-bit until R2004, UTF-16 from R2007),
// the editing time and the dates, no custom properties.
std::vector<std::uint8_t> summary_info(const HeaderVars& hv, kit::Version version);
// The file dependencies of R2007 and later: no font, image or reference files.
std::vector<std::uint8_t> file_dependencies();

// The file of R2004 and later in pages (dwg_r2004.cpp), written to out.
void write_paged(const ObjectSource& source, kit::Version version, FileOutput& out);
// The whole file of any version the writer writes, from a source, written to out as it is made.
// Throws as write_dwg does, and what out throws.
void write_dwg(const ObjectSource& source, kit::Version version, FileOutput& out);
std::vector<std::uint8_t> write_dwg(const ObjectSource& source, kit::Version version);

}  // namespace kit::dwg
