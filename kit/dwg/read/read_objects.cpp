/*
 * Decodes one object of the object data into a DecodedObject. It reads the frame first: the size,
 * on some versions the handle stream's size in bits, and a 16-bit checksum after the data. Then it
 * reads the type, the handle and the extended data, and picks a kind by fixed type or by the class
 * table. KindDecoder reads that kind's fields through ReadFields, which joins the data, string and
 * handle streams. Entity kinds also return the prev/next chain. Kinds that are not modelled come
 * back with only their name. In strict mode a field error is raised again with the object and bit
 * position, and bits left over in a stream are errors.
 */
#include "kit/dwg/read/read_objects.h"

#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/entity_fields.h"
#include "kit/dwg/format/object_frame.h"
#include "kit/dwg/format/object_fields.h"
#include "kit/dwg/format/object_types.h"
#include "kit/dwg/format/table_fields.h"

#include <cstdio>
#include <cstdlib>

namespace kit::dwg {

namespace {

// The kinds decoded here, whether by a fixed type or by a class's name.
enum class Kind {
    Other, Control, BlockRecord, Layer, Style, Ltype, Vport, Appid, Dimstyle,
    Dictionary, DictionaryWithDefault, Placeholder, MlineStyle, Layout, Block, EndBlock, Line, Arc,
    Circle, LwPolyline, Hatch, Insert
};

// Control types are matched first through control_kind_of. Any type not listed, class numbers
// included, gives Other.
Kind kind_of_fixed(std::uint16_t type) {
    ControlKind control;
    if (control_kind_of(type, control)) return Kind::Control;
    switch (type) {
    case fixed_type::Block: return Kind::Block;
    case fixed_type::EndBlk: return Kind::EndBlock;
    case fixed_type::Insert: return Kind::Insert;
    case fixed_type::Arc: return Kind::Arc;
    case fixed_type::Circle: return Kind::Circle;
    case fixed_type::Line: return Kind::Line;
    case fixed_type::Dictionary: return Kind::Dictionary;
    case fixed_type::BlockHeader: return Kind::BlockRecord;
    case fixed_type::Layer: return Kind::Layer;
    case fixed_type::Style: return Kind::Style;
    case fixed_type::Ltype: return Kind::Ltype;
    case fixed_type::Vport: return Kind::Vport;
    case fixed_type::Appid: return Kind::Appid;
    case fixed_type::Dimstyle: return Kind::Dimstyle;
    case fixed_type::MlineStyle: return Kind::MlineStyle;
    case fixed_type::LwPolyline: return Kind::LwPolyline;
    case fixed_type::Hatch: return Kind::Hatch;
    case fixed_type::Placeholder: return Kind::Placeholder;
    case fixed_type::Layout: return Kind::Layout;
    }
    return Kind::Other;
}

// Only these five class names have decoders, and only LWPOLYLINE and HATCH set `entity`. For Other
// the caller takes the entity flag from ClassInfo instead.
Kind kind_of_class(const std::string& name, bool& entity) {
    entity = false;
    if (name == "LWPOLYLINE") return entity = true, Kind::LwPolyline;
    if (name == "HATCH") return entity = true, Kind::Hatch;
    if (name == "LAYOUT") return Kind::Layout;
    if (name == "ACDBPLACEHOLDER") return Kind::Placeholder;
    if (name == "ACDBDICTIONARYWDFLT") return Kind::DictionaryWithDefault;
    return Kind::Other;
}

// The fields of each kind, read by its description (kit/dwg/format/) into `out`.
struct KindDecoder {
    ReadFields& io;
    DecodedObject& out;
    const ObjectContext& ctx;

    // Entity decoders read through a scope built from the context. block_record uses a default
    // scope and keeps only the first and last entity it fills.
    ObjectScope scope() const {
        return ObjectScope{ctx};
    }

    template <class R>
    void object(R r = R{}) {
        fields(io, r);
        out.object = std::move(r);
    }

    template <class R>
    void entity() {
        R r;
        ObjectScope s = scope();
        fields(io, r, s);
        out.prev = s.prev;
        out.next = s.next;
        out.object = std::move(r);
    }

    void controls(std::uint16_t type) {
        TableControl t;
        control_kind_of(type, t.kind);
        object(std::move(t));
    }

    void block_record() {
        BlockRecord b;
        ObjectScope s;
        fields(io, b, s);
        out.first_entity = s.first_entity;
        out.last_entity = s.last_entity;
        out.object = std::move(b);
    }

    void dictionary(bool with_default) {
        Dictionary d;
        d.with_default = with_default;
        object(std::move(d));
    }

    void layout() {
        Layout l;
        fields(io, l);
        // A zero block record handle never marks the model layout, even when ctx.model_space is
        // zero too.
        l.model = l.block_record != 0 && l.block_record == ctx.model_space;
        out.object = std::move(l);
    }

    // Of other entities only the common part, for the chain that links a block's entities.
    void other() {
        EntityCommon c;
        ObjectScope s = scope();
        entity_fields(io, c, s);
        // Only the chain handles are kept; `out.object` stays empty, so the caller still sees a
        // kind that is not modelled.
        out.prev = s.prev;
        out.next = s.next;
    }
};

}  // namespace

DecodedObject decode_object(std::span<const std::uint8_t> data, std::size_t offset, const ObjectContext& ctx) {
    const kit::Version v = ctx.version;
    const ObjectFrame f(v);
    // An offset past the data cannot hold even the size field, so it is refused before any bit is
    // read.
    if (offset >= data.size()) read_failure("an object beyond the object data");
    BitReader frame(data, v, offset * 8);
    const std::uint32_t size = frame.ms();
    std::uint64_t handle_bits = 0;
    if (f.handle_bits_in_frame) handle_bits = frame.mc();
    const std::size_t start = frame.position() / 8;
    // The size must leave two bytes for the checksum. With 100 bytes of data, start 10 and size
    // 88, the check leaves 100-10-88 = 2 and passes; size 89 fails. The first test keeps the
    // second subtraction from wrapping.
    if (size > data.size() - start || data.size() - start - size < 2) read_failure("an object larger than the object data");
    const std::size_t end = start + size;
    // The checksum is little-endian and follows the data directly.
    const std::uint16_t stored = static_cast<std::uint16_t>(data[end] | data[end + 1] << 8);
    // It covers the frame from `offset` to `end`, the size fields included.
    if (ctx.verify_checksums && object_checksum(data.subspan(offset, end - offset)) != stored)
        read_failure("an object's checksum does not match its data (object at offset " + std::to_string(offset) + ")");
    if (handle_bits > std::uint64_t{size} * 8) read_failure("an object's handle stream larger than the object");

    BitReader d(data, v, start * 8, end * 8);
    const std::uint16_t type = d.object_type();
    // By default the handle stream ends the data. With `end` at byte 50 and 40 handle bits, it
    // starts at bit 360.
    std::size_t handles_at = end * 8 - handle_bits;
    // On versions that store the data's size in bits, that size decides where the handle stream
    // starts, counted from the start of the data.
    auto data_size = [&] {
        const std::uint32_t bits = d.rl();
        if (bits > std::uint64_t{size} * 8) read_failure("an object's data size beyond the object");
        handles_at = start * 8 + bits;
    };
    if (f.data_bits_after_type) data_size();

    DecodedObject out;
    Kind kind = kind_of_fixed(type);
    out.entity = fixed_type_is_entity(type);
    if (const char* name = fixed_type_name(type)) {
        out.kind = name;
    } else if (type >= 500 && ctx.classes != nullptr && ctx.classes->count(type) != 0) {
        const ClassInfo& info = ctx.classes->at(type);
        out.kind = info.dxf_name;
        kind = kind_of_class(out.kind, out.entity);
        if (kind == Kind::Other) out.entity = info.entity;
    } else {
        out.kind = "type " + std::to_string(type);
    }
    out.handle = d.h().value;
    // Extended data: sizes and applications, skipped.
    for (std::uint16_t eed = d.bs(); eed != 0; eed = d.bs()) {
        (void)d.h();
        d.skip_bytes(eed);
    }
    // Objects of other kinds are counted by the caller and skipped by their size; of other
    // entities only the common part is read, for the chain that links a block's entities.
    if (kind == Kind::Other && (!out.entity || v >= kit::Version::AC1018)) return out;
    if (out.entity && d.b()) {
        const std::uint64_t graphics = f.graphics_size_bll ? d.bll() : d.rl();
        // The graphics size is in bytes, so it is compared with the remaining bits divided by 8.
        if (graphics > d.remaining() / 8) read_failure("an entity's graphics larger than the entity");
        d.skip_bytes(static_cast<std::size_t>(graphics));
    }
    if (f.data_bits_after_common) data_size();
    // Extended data and graphics must not have passed the handle stream's start, and that start
    // must lie within the object.
    if (handles_at > end * 8 || handles_at < d.position()) read_failure("an object's handle stream outside the object");
    // This bound keeps data fields from reading into the handle stream.
    d.limit(handles_at);
    // From R2007 the texts stand at the end of the data, before the handle stream.
    BitReader strings = f.string_stream ? split_string_stream(d, handles_at) : d;

    BitReader hs(data, v, handles_at, end * 8);
    if (f.string_stream) d.set_string_stream(&strings);
    ReadFields io(d, strings, hs, out.handle);
    KindDecoder k{io, out, ctx};

    // What names the object in the messages of the strict reading.
    auto object_name = [&] {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(out.handle));
        return std::string("object ") + hex + " (" + out.kind + ")";
    };
    // Every field read is bounded by its stream, so a stream overrun surfaces here as kit::Error.
    try {
        switch (kind) {
        case Kind::Control: k.controls(type); break;
        case Kind::Layer: k.object<Layer>(); break;
        case Kind::Style: k.object<TextStyle>(); break;
        case Kind::Ltype: k.object<Ltype>(); break;
        case Kind::Appid: k.object<Appid>(); break;
        case Kind::Vport: k.object<Vport>(); break;
        case Kind::Dimstyle: k.object<DimStyle>(); break;
        case Kind::BlockRecord: k.block_record(); break;
        case Kind::Dictionary: k.dictionary(false); break;
        case Kind::DictionaryWithDefault: k.dictionary(true); break;
        case Kind::Placeholder: k.object<Placeholder>(); break;
        case Kind::MlineStyle: k.object<MlineStyle>(); break;
        case Kind::Layout: k.layout(); break;
        case Kind::Block: k.entity<BlockBegin>(); break;
        case Kind::EndBlock: k.entity<BlockEnd>(); break;
        case Kind::Line: k.entity<Line>(); break;
        case Kind::Arc: k.entity<Arc>(); break;
        case Kind::Circle: k.entity<Circle>(); break;
        case Kind::LwPolyline: k.entity<LwPolyline>(); break;
        case Kind::Hatch: k.entity<Hatch>(); break;
        case Kind::Insert: k.entity<Insert>(); break;
        case Kind::Other: k.other(); break;
        }
    } catch (const kit::Error& e) {
        // Without strict reading the error passes on unchanged.
        if (!ctx.strict) throw;
        const std::string why = e.what();
        // The "DWG: " prefix of the inner text is dropped so it is not repeated. The bit position
        // is counted from the start of the object's data.
        read_failure(object_name() + ": " + (why.rfind("DWG: ", 0) == 0 ? why.substr(5) : why) + " (at bit " +
                     std::to_string(d.position() - start * 8) + " of its data)");
    }
    // Skipped kinds are never checked for leftover bits; their fields were not read.
    if (ctx.strict && kind != Kind::Other) {
        // The data ends where its texts (from R2007) or its references begin; the handle stream
        // ends in the padding of the object's last byte.
        auto left = [&](std::size_t bits, const char* stream) {
            read_failure(object_name() + ": " + std::to_string(bits) + " bits of its " + stream + " left over");
        };
        if (d.remaining() != 0) left(d.remaining(), "data");
        if (f.string_stream && strings.remaining() != 0) left(strings.remaining(), "string stream");
        // Up to 7 bits of padding in the last byte are allowed, so only 8 or more count as left
        // over.
        if (hs.remaining() >= 8) left(hs.remaining(), "handle stream");
    }
    return out;
}

}  // namespace kit::dwg
