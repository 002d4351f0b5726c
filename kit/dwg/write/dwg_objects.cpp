// The encoding of one object: its frame (type, sizes, handle, checksum) around the fields its
// kind's description writes (kit/dwg/format/).
#include "kit/dwg/format/dwg_classes.h"
#include "kit/dwg/format/entity_fields.h"
#include "kit/dwg/format/object_frame.h"
#include "kit/dwg/format/object_fields.h"
#include "kit/dwg/format/object_types.h"
#include "kit/dwg/format/table_fields.h"
#include "kit/dwg/write/dwg_writer.h"

#include <span>
#include <stdexcept>

namespace kit::dwg {

namespace {

// An object's frame around its fields: the type, the sizes, the handle and the extended data
// before them, the handle stream and the checksum after.
class ObjectWriter {
public:
    ObjectWriter(const EncodeContext& ctx, ObjectSink& sink)
        : layout_(ctx.version), data_(sink.data), strings_(sink.strings), handles_(sink.handles),
          frame_(sink.frame), out_(sink.out) {
        data_.clear();
        strings_.clear();
        handles_.clear();
    }

    BitWriter& data() { return data_; }

    // Texts go inline as 8-bit until R2004; from R2007 as UTF-16 into the object's own string
    // stream, which follows the data.
    WriteFields fields() { return WriteFields(data_, layout_.string_stream ? strings_ : data_, handles_); }

    // Everything before the common data; an entity has no proxy graphics.
    void begin(std::uint16_t type, Handle handle, bool entity) {
        if (layout_.type_bot)
            data_.write_bot(type);
        else
            data_.write_bs(type);
        // R2000 to R2007 give the data's size in bits here; from R2010 the object's frame gives
        // the handle stream's size instead.
        if (layout_.data_bits_after_type) mark_size();
        data_.write_h(0, handle);
        data_.write_bs(0);  // no extended data
        if (entity) data_.write_b(false);  // no proxy graphics
        if (layout_.data_bits_after_common) mark_size();
    }

    // Appends the object as it stands in the object data: its size, the data, the handle stream
    // and the checksum of them all.
    void finish() {
        if (layout_.string_stream) end_with_string_stream(data_, strings_);
        const auto bits = static_cast<std::uint32_t>(data_.bit_size());
        if (!layout_.handle_bits_in_frame)
            for (unsigned i = 0; i < 4; ++i) data_.patch_bits(size_at_ + 8 * i, (bits >> (8 * i)) & 0xFF, 8);
        data_.append(handles_);
        data_.align_byte();
        const auto& body = data_.bytes();
        frame_.clear();
        frame_.write_ms(static_cast<std::uint32_t>(body.size()));
        // From R2010 the handle stream's size in bits: everything after the data, padding included.
        if (layout_.handle_bits_in_frame) frame_.write_mc(body.size() * 8 - bits);
        const std::size_t at = out_.size();
        out_.insert(out_.end(), frame_.bytes().begin(), frame_.bytes().end());
        out_.insert(out_.end(), body.begin(), body.end());
        const auto crc = object_checksum(std::span(out_).subspan(at));
        out_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(crc >> 8));
    }

private:
    void mark_size() {
        size_at_ = data_.bit_size();
        data_.write_rl(0);
    }

    const ObjectFrame layout_;
    BitWriter& data_;
    BitWriter& strings_;
    BitWriter& handles_;
    BitWriter& frame_;
    std::vector<std::uint8_t>& out_;
    std::size_t size_at_ = 0;
};

// Each kind's type, then its fields as they are described in kit/dwg/format/.
struct Encoder {
    const EncodeContext& ctx;
    kit::Version v;
    ObjectSink& sink;

    ObjectScope scope(Handle handle) const {
        ObjectScope s{ctx};
        if (const auto it = ctx.links.find(handle); it != ctx.links.end()) {
            s.prev = it->second.first;
            s.next = it->second.second;
        }
        return s;
    }

    template <class R>
    void object(std::uint16_t type, const R& o, Handle handle) const {
        ObjectWriter w(ctx, sink);
        w.begin(type, handle, false);
        WriteFields io = w.fields();
        fields(io, o);
        w.finish();
    }

    template <class R>
    void entity(std::uint16_t type, const R& o, ObjectWriter&& w) const {
        w.begin(type, o.c.handle, true);
        ObjectScope s = scope(o.c.handle);
        WriteFields io = w.fields();
        fields(io, o, s);
        w.finish();
    }
    template <class R>
    void entity(std::uint16_t type, const R& o) const {
        entity(type, o, ObjectWriter(ctx, sink));
    }

    void operator()(const TableControl& o) const { object(control_type(o.kind), o, o.c.handle); }
    void operator()(const Layer& o) const { object(fixed_type::Layer, o, o.e.c.handle); }
    void operator()(const TextStyle& o) const { object(fixed_type::Style, o, o.e.c.handle); }
    void operator()(const Ltype& o) const { object(fixed_type::Ltype, o, o.e.c.handle); }
    void operator()(const Appid& o) const { object(fixed_type::Appid, o, o.e.c.handle); }
    void operator()(const Vport& o) const { object(fixed_type::Vport, o, o.e.c.handle); }
    void operator()(const DimStyle& o) const { object(fixed_type::Dimstyle, o, o.e.c.handle); }

    void operator()(const BlockRecord& o) const {
        ObjectWriter w(ctx, sink);
        w.begin(fixed_type::BlockHeader, o.e.c.handle, false);
        ObjectScope s;
        WriteFields io = w.fields();
        fields(io, o, s);
        w.finish();
    }

    void operator()(const Dictionary& o) const {
        object(o.with_default ? class_type(ClassKind::DictionaryWithDefault, v) : fixed_type::Dictionary, o, o.c.handle);
    }
    void operator()(const Placeholder& o) const { object(class_type(ClassKind::Placeholder, v), o, o.c.handle); }
    void operator()(const MlineStyle& o) const { object(fixed_type::MlineStyle, o, o.c.handle); }

    void operator()(const Layout& o) const {
        if (!(v >= kit::Version::AC1015)) throw DwgWriteError("layouts need AC1015 or later");
        object(class_type(ClassKind::Layout, v), o, o.c.handle);
    }

    void operator()(const BlockBegin& o) const { entity(fixed_type::Block, o); }
    void operator()(const BlockEnd& o) const { entity(fixed_type::EndBlk, o); }
    void operator()(const Line& o) const { entity(fixed_type::Line, o); }
    void operator()(const Arc& o) const { entity(fixed_type::Arc, o); }
    void operator()(const Circle& o) const { entity(fixed_type::Circle, o); }

    void operator()(const LwPolyline& o) const {
        ObjectWriter w(ctx, sink);
        const std::size_t points = vertices(o).size();
        w.data().reserve(64 + 18 * points + (o.bulges.empty() ? 0 : 9 * points));
        entity(class_type(ClassKind::LwPolyline, v), o, std::move(w));
    }

    void operator()(const Hatch& o) const { entity(class_type(ClassKind::Hatch, v), o); }
    void operator()(const Insert& o) const { entity(fixed_type::Insert, o); }
};

}  // namespace

ObjectSink::ObjectSink(kit::Version version, std::vector<std::uint8_t>& into)
    : data(version), strings(version), handles(version), frame(version), out(into) {}

void encode_object(const Object& object, const EncodeContext& context, ObjectSink& sink) {
    if (sink.data.version() != context.version) throw std::invalid_argument("object sink of another version");
    visit_object(Encoder{context, context.version, sink}, object);
}

std::vector<std::uint8_t> encode_object(const Object& object, const EncodeContext& context) {
    std::vector<std::uint8_t> out;
    ObjectSink sink(context.version, out);
    encode_object(object, context, sink);
    return out;
}

Handle handle_of(const Object& object) {
    return visit_object(
        [](const auto& o) -> Handle {
            if constexpr (requires { o.e.c.handle; })
                return o.e.c.handle;
            else
                return o.c.handle;
        },
        object);
}

}  // namespace kit::dwg
