// One encoder per object kind. Each writes the object's own fields into the data stream and its
// references into the handle stream; the version differences of a field stand next to the field.
#include "kit/dwg/format/dwg_classes.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/write/dwg_writer.h"

#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <stdexcept>

namespace kit::dwg {

namespace {

// Handle reference codes.
constexpr unsigned kSoftOwner = 2, kHardOwner = 3, kSoftPointer = 4, kHardPointer = 5;


class ObjectWriter {
public:
    ObjectWriter(const EncodeContext& ctx, ObjectSink& sink)
        : ctx_(ctx), version_(ctx.version), data_(sink.data), strings_(sink.strings), handles_(sink.handles),
          frame_(sink.frame), out_(sink.out) {
        data_.clear();
        strings_.clear();
        handles_.clear();
    }

    bool r2000() const { return version_ >= DwgVersion::R2000; }
    bool r2004() const { return version_ >= DwgVersion::R2004; }
    bool r2007() const { return version_ >= DwgVersion::R2007; }
    bool r2010() const { return version_ >= DwgVersion::R2010; }
    bool r2013() const { return version_ >= DwgVersion::R2013; }
    BitWriter& data() { return data_; }
    BitWriter& handles() { return handles_; }
    // Where text() writes: the string stream from R2007, the data before.
    BitWriter& texts() { return r2007() ? strings_ : data_; }

    // Texts: inline 8-bit until R2004; from R2007 UTF-16 in the object's own string stream, which
    // follows the data.
    void text(std::string_view s) {
        if (r2007())
            strings_.write_t(s);
        else
            data_.write_tv(s);
    }

    void object_type(std::uint16_t type) {
        if (r2010())
            data_.write_bot(type);
        else
            data_.write_bs(type);
    }

    void begin_object(std::uint16_t type, const ObjectCommon& c) {
        object_type(type);
        // R2000 to R2007 give the data's size in bits here; from R2010 the object's frame gives
        // the handle stream's size instead.
        if (r2000() && !r2010()) mark_size();
        data_.write_h(0, c.handle);
        data_.write_bs(0);  // no extended data
        if (!r2000()) mark_size();
        data_.write_bl(static_cast<std::uint32_t>(c.reactors.size()));
        // From R2004 a bit tells that there is no extension dictionary, and its handle is left out.
        const bool no_xdictionary = r2004() && c.xdictionary == 0;
        if (r2004()) data_.write_b(no_xdictionary);
        if (r2013()) data_.write_b(false);  // no binary data in the data-storage section
        handles_.write_h(kSoftPointer, c.owner);
        for (Handle r : c.reactors) handles_.write_h(kSoftPointer, r);
        if (!no_xdictionary) handles_.write_h(kHardOwner, c.xdictionary);
    }

    void begin_entity(std::uint16_t type, const EntityCommon& c, bool block_marker = false) {
        object_type(type);
        if (r2000() && !r2010()) mark_size();
        data_.write_h(0, c.handle);
        data_.write_bs(0);       // no extended data
        data_.write_b(false);    // no proxy graphics
        if (!r2000()) mark_size();
        // Model- and paper-space entities (their block markers too) leave their owner implied;
        // the entities of other blocks name it.
        (void)block_marker;
        unsigned entmode = 0;
        if (c.owner == ctx_.model_space && c.owner != 0) entmode = 2;
        if (c.owner == ctx_.paper_space && c.owner != 0) entmode = 1;
        Handle prev = 0, next = 0;
        if (const auto it = ctx_.links.find(c.handle); it != ctx_.links.end()) {
            prev = it->second.first;
            next = it->second.second;
        }
        data_.write_bb(entmode);
        data_.write_bl(static_cast<std::uint32_t>(c.reactors.size()));
        const bool no_xdictionary = r2004() && c.xdictionary == 0;
        if (r2004()) data_.write_b(no_xdictionary);
        // Line type: by layer, by block, continuous, or a handle in the handle stream.
        unsigned ltype_flags = 3;
        if (c.ltype == 0 || c.ltype == ctx_.ltype_bylayer) ltype_flags = 0;
        else if (c.ltype == ctx_.ltype_byblock) ltype_flags = 1;
        else if (c.ltype == ctx_.ltype_continuous) ltype_flags = 2;
        if (!r2000()) data_.write_b(ltype_flags == 0);
        // Until R2000 the entities of a block are chained by previous and next handles (given
        // explicitly here); from R2004 the block record lists them instead.
        if (!r2004()) data_.write_b(false);
        if (r2013()) data_.write_b(false);  // no binary data in the data-storage section
        data_.write_enc(c.color, c.rgb);
        data_.write_bd(1.0);  // line type scale
        if (r2000()) {
            data_.write_bb(ltype_flags);
            data_.write_bb(0);  // plot style by layer
        }
        if (r2007()) {
            data_.write_bb(0);  // material by layer
            data_.write_rc(0);  // casts and receives shadows
        }
        if (r2010()) {
            data_.write_b(false);  // no full visual style
            data_.write_b(false);  // no face visual style
            data_.write_b(false);  // no edge visual style
        }
        data_.write_bs(0);  // visible
        if (r2000()) data_.write_rc(lineweight_code(c.lineweight));

        if (entmode == 0) handles_.write_h(kSoftPointer, c.owner);
        for (Handle r : c.reactors) handles_.write_h(kSoftPointer, r);
        if (!no_xdictionary) handles_.write_h(kHardOwner, c.xdictionary);
        if (!r2000()) {
            handles_.write_h(kHardPointer, c.layer);
            if (ltype_flags != 0) handles_.write_h(kHardPointer, c.ltype);
        }
        if (!r2004()) {
            handles_.write_h(kSoftPointer, prev);
            handles_.write_h(kSoftPointer, next);
        }
        if (r2000()) {
            handles_.write_h(kHardPointer, c.layer);
            if (ltype_flags == 3) handles_.write_h(kHardPointer, c.ltype);
        }
    }

    void table_entry(const TableEntry& e) {
        text(e.name);
        // From R2007 the entry keeps only its external reference index; the referenced and
        // dependent bits are gone.
        if (!r2007()) data_.write_b(e.referenced);
        data_.write_bs(0);     // not from an external reference
        if (!r2007()) data_.write_b(false);  // not dependent on one
    }
    void table_entry_handles() { handles_.write_h(kHardPointer, 0); }  // no external reference block

    // Appends the object as it stands in the object data: its size, the data, the handle stream
    // and the checksum of them all.
    void finish() {
        if (r2007()) end_with_string_stream(data_, strings_);
        const auto bits = static_cast<std::uint32_t>(data_.bit_size());
        if (!r2010())
            for (unsigned i = 0; i < 4; ++i) data_.patch_bits(size_at_ + 8 * i, (bits >> (8 * i)) & 0xFF, 8);
        data_.append(handles_);
        data_.align_byte();
        const auto& body = data_.bytes();
        frame_.clear();
        frame_.write_ms(static_cast<std::uint32_t>(body.size()));
        // From R2010 the handle stream's size in bits: everything after the data, padding included.
        if (r2010()) frame_.write_mc(body.size() * 8 - bits);
        const std::size_t at = out_.size();
        out_.insert(out_.end(), frame_.bytes().begin(), frame_.bytes().end());
        out_.insert(out_.end(), body.begin(), body.end());
        const auto crc = crc16(std::span(out_).subspan(at), kCrc16SectionSeed);
        out_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        out_.push_back(static_cast<std::uint8_t>(crc >> 8));
    }

private:
    void mark_size() {
        size_at_ = data_.bit_size();
        data_.write_rl(0);
    }

    const EncodeContext& ctx_;
    DwgVersion version_;
    BitWriter& data_;
    BitWriter& strings_;
    BitWriter& handles_;
    BitWriter& frame_;
    std::vector<std::uint8_t>& out_;
    std::size_t size_at_ = 0;
};

std::uint16_t control_type(ControlKind k) {
    switch (k) {
    case ControlKind::Block: return 48;
    case ControlKind::Layer: return 50;
    case ControlKind::Style: return 52;
    case ControlKind::Ltype: return 56;
    case ControlKind::View: return 60;
    case ControlKind::Ucs: return 62;
    case ControlKind::Vport: return 64;
    case ControlKind::Appid: return 66;
    case ControlKind::Dimstyle: return 68;
    case ControlKind::Vx: return 70;
    }
    return 0;
}

struct Encoder {
    const EncodeContext& ctx;
    DwgVersion v;
    ObjectSink& sink;

    void operator()(const TableControl& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(control_type(o.kind), o.c);
        w.data().write_bl(static_cast<std::uint32_t>(o.entries.size()));
        // From R2000 the dimension-style table counts further owned handles in a byte; none here.
        if (o.kind == ControlKind::Dimstyle && w.r2000()) w.data().write_rc(0);
        for (Handle h : o.entries) w.handles().write_h(kSoftOwner, h);
        if (o.kind == ControlKind::Block || o.kind == ControlKind::Ltype) {
            w.handles().write_h(kHardOwner, o.special1);
            w.handles().write_h(kHardOwner, o.special2);
        }
        w.finish();
    }

    void operator()(const Layer& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(51, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        if (w.r2000()) {
            std::uint16_t flags = 0;
            if (o.frozen) flags |= 1;
            // Off is told twice: by this bit and by the negative colour.
            if (o.off) flags |= 2;
            if (o.locked) flags |= 8;
            if (o.plotted) flags |= 16;
            flags |= static_cast<std::uint16_t>((lineweight_code(o.lineweight) & 0x1F) << 5);
            d.write_bs(flags);
        } else {
            d.write_b(o.frozen);
            d.write_b(o.off);  // clear for a layer that is on, as the negative colour tells
            d.write_b(false);  // frozen in new viewports
            d.write_b(o.locked);
        }
        // A layer that is off keeps its colour negative.
        d.write_cmc(o.off ? static_cast<std::int16_t>(-std::abs(o.color)) : o.color, o.rgb);
        w.table_entry_handles();
        if (w.r2000()) w.handles().write_h(kHardPointer, o.plotstyle);
        if (w.r2007()) w.handles().write_h(kHardPointer, 0);  // material: none
        w.handles().write_h(kHardPointer, o.ltype);
        if (w.r2013()) w.handles().write_h(kHardPointer, 0);  // visual style: none
        w.finish();
    }

    void operator()(const TextStyle& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(53, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        d.write_b(false);  // not vertical
        d.write_b(false);  // not a shape file
        d.write_bd(o.fixed_height);
        d.write_bd(o.width_factor);
        d.write_bd(o.oblique);
        d.write_rc(0);  // generation flags
        d.write_bd(o.last_height);
        w.text(o.font);
        w.text(o.bigfont);
        w.table_entry_handles();
        w.finish();
    }

    void operator()(const Ltype& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(57, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        w.text(o.description);
        d.write_bd(o.pattern_length);
        d.write_rc('A');  // alignment
        d.write_rc(static_cast<std::uint8_t>(o.dashes.size()));
        for (const auto& dash : o.dashes) {
            d.write_bd(dash.length);
            d.write_bs(0);  // no shape
            d.write_rd(0);  // offset x
            d.write_rd(0);  // offset y
            d.write_bd(1);  // scale
            d.write_bd(0);  // rotation
            d.write_bs(0);  // shape flags
        }
        // The text area of complex line types: always until R2004, from R2007 only with text
        // dashes (none here).
        if (!w.r2007())
            for (int i = 0; i < 256; ++i) d.write_rc(0);
        w.table_entry_handles();
        for (std::size_t i = 0; i < o.dashes.size(); ++i) w.handles().write_h(kHardPointer, 0);
        w.finish();
    }

    void operator()(const Appid& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(67, o.e.c);
        w.table_entry(o.e);
        w.data().write_rc(0);
        w.table_entry_handles();
        w.finish();
    }

    void operator()(const Vport& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(65, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        d.write_bd(o.height);
        d.write_bd(o.height * o.aspect);  // the view's width
        d.write_2rd(o.center.x, o.center.y);
        d.write_3bd(o.target.x, o.target.y, o.target.z);
        d.write_3bd(o.direction.x, o.direction.y, o.direction.z);
        d.write_bd(0);       // twist
        d.write_bd(o.lens);  // lens length
        d.write_bd(0);       // front clip
        d.write_bd(0);       // back clip
        d.write_b(false);    // view mode bits: perspective, front clip, back clip, front clip at eye
        d.write_b(false);
        d.write_b(false);
        d.write_b(false);
        if (w.r2000()) d.write_rc(0);  // render mode
        if (w.r2007()) {
            d.write_b(true);     // default lighting on
            d.write_rc(1);       // one distant light
            d.write_bd(0);       // brightness
            d.write_bd(0);       // contrast
            d.write_cmc(250);    // ambient colour
        }
        d.write_2rd(o.lower_left.x, o.lower_left.y);
        d.write_2rd(o.upper_right.x, o.upper_right.y);
        d.write_b(false);  // UCS follow
        d.write_bs(1000);  // circle zoom
        d.write_b(true);   // fast zoom
        d.write_bb(3);     // UCS icon on, at origin
        d.write_b(false);  // grid off
        d.write_2rd(o.grid.x, o.grid.y);
        d.write_b(false);  // snap off
        d.write_b(false);  // snap style standard
        d.write_bs(0);     // snap isopair
        d.write_bd(0);     // snap rotation
        d.write_2rd(0, 0); // snap base
        d.write_2rd(o.snap.x, o.snap.y);
        if (w.r2000()) {
            d.write_b(false);  // unknown
            d.write_b(true);   // UCS per viewport
            d.write_3bd(0, 0, 0);
            d.write_3bd(1, 0, 0);
            d.write_3bd(0, 1, 0);
            d.write_bd(0);  // UCS elevation
            d.write_bs(0);  // not orthographic
        }
        if (w.r2007()) {
            d.write_bs(3);  // grid: adaptive, subdivided
            d.write_bs(5);  // major grid line every fifth
        }
        w.table_entry_handles();
        if (w.r2007()) {
            w.handles().write_h(kSoftPointer, 0);  // background
            w.handles().write_h(kHardPointer, 0);  // visual style
            w.handles().write_h(kHardOwner, 0);    // sun
        }
        if (w.r2000()) {
            w.handles().write_h(kHardPointer, 0);  // base UCS
            w.handles().write_h(kHardPointer, 0);  // named UCS
        }
        w.finish();
    }

    void operator()(const DimStyle& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(69, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        write_dim_vars(d, w.texts(), w.handles(), o.vars);
        d.write_b(false);  // unknown
        w.table_entry_handles();
        w.handles().write_h(kHardPointer, o.text_style);
        if (w.r2000()) {
            for (int i = 0; i < 4; ++i) w.handles().write_h(kHardPointer, 0);  // leader and arrow blocks
        }
        if (w.r2007()) {
            for (int i = 0; i < 3; ++i) w.handles().write_h(kHardPointer, 0);  // dimension and extension line types
        }
        w.finish();
    }

    void operator()(const BlockRecord& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(49, o.e.c);
        w.table_entry(o.e);
        auto& d = w.data();
        const bool anonymous = !o.e.name.empty() && o.e.name[0] == '*' && o.e.name.size() > 1 &&
                               o.e.name[1] != 'M' && o.e.name[1] != 'P' && o.e.name[1] != 'm' && o.e.name[1] != 'p';
        d.write_b(anonymous);
        d.write_b(false);  // no attribute definitions
        d.write_b(false);  // not an external reference
        d.write_b(false);  // not overlaid
        if (w.r2000()) d.write_b(false);  // not a loaded reference
        if (w.r2004()) d.write_bl(static_cast<std::uint32_t>(o.entities.size()));  // owned entities
        d.write_3bd(o.base.x, o.base.y, o.base.z);
        w.text("");  // reference path
        if (w.r2000()) {
            for (std::size_t i = 0; i < o.inserts.size(); ++i) d.write_rc(1);
            d.write_rc(0);
            w.text("");  // description
            d.write_bl(0);   // no preview
        }
        if (w.r2007()) {
            d.write_bs(static_cast<std::uint16_t>(o.insert_units));
            d.write_b(o.explodable);
            d.write_rc(o.scaling);
        }
        w.table_entry_handles();
        auto& h = w.handles();
        h.write_h(kHardOwner, o.block);
        if (w.r2004()) {
            // The list of a block's entities, handles counting up, hardly compresses with the
            // shortest byte counts; R2007 files store a data page that does not shrink in a way
            // readers take apart differently, so there each handle takes four bytes at least: the
            // repeated leading bytes compress, and every page shrinks.
            const unsigned min_bytes = w.r2007() && !w.r2010() ? 4 : 0;
            for (Handle e : o.entities) h.write_h(kHardOwner, e, min_bytes);
        } else {
            h.write_h(kSoftPointer, o.entities.empty() ? 0 : o.entities.front());
            h.write_h(kSoftPointer, o.entities.empty() ? 0 : o.entities.back());
        }
        h.write_h(kHardOwner, o.endblk);
        if (w.r2000()) {
            for (Handle i : o.inserts) h.write_h(kSoftPointer, i);
            h.write_h(kHardPointer, o.layout);
        }
        w.finish();
    }

    void operator()(const Dictionary& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(o.with_default ? class_type(ClassKind::DictionaryWithDefault, v) : 42, o.c);
        auto& d = w.data();
        d.write_bl(static_cast<std::uint32_t>(o.items.size()));
        // A dictionary with a default entry has its cloning flag in every version.
        if (w.r2000() || o.with_default) {
            d.write_bs(static_cast<std::uint16_t>(o.cloning));
            d.write_rc(o.hard_owner ? 1 : 0);
        } else {
            d.write_rc(0);
        }
        for (const auto& item : o.items) w.text(item.first);
        for (const auto& item : o.items) w.handles().write_h(o.hard_owner ? kHardOwner : kSoftOwner, item.second);
        if (o.with_default) w.handles().write_h(kHardPointer, o.default_entry);
        w.finish();
    }

    void operator()(const Placeholder& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(class_type(ClassKind::Placeholder, v), o.c);
        w.finish();
    }

    void operator()(const MlineStyle& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_object(73, o.c);
        auto& d = w.data();
        w.text(o.name);
        w.text("");       // description
        d.write_bs(0);        // flags
        d.write_cmc(256);     // fill colour
        d.write_bd(std::numbers::pi / 2); // start angle
        d.write_bd(std::numbers::pi / 2); // end angle
        d.write_rc(2);        // two lines
        for (double offset : {0.5, -0.5}) {
            d.write_bd(offset);
            d.write_cmc(256);
            d.write_bs(32767);  // line type by layer
        }
        w.finish();
    }

    void operator()(const Layout& o) const {
        if (!(v >= DwgVersion::R2000)) throw DwgWriteError("layouts need AC1015 or later");
        ObjectWriter w(ctx, sink);
        w.begin_object(class_type(ClassKind::Layout, v), o.c);
        auto& d = w.data();
        // Plot settings.
        w.text("");       // page setup name
        w.text("none_device");
        d.write_bs(o.model ? 1712 : 688);  // plot layout flags
        for (int i = 0; i < 4; ++i) d.write_bd(0);  // margins
        d.write_bd(215.9);    // paper width
        d.write_bd(279.4);    // paper height
        w.text("Letter_(8.50_x_11.00_Inches)");
        d.write_2bd(0, 0);    // plot origin
        d.write_bs(0);        // paper units: inches
        d.write_bs(o.model ? 0 : 1);  // rotation
        d.write_bs(o.model ? 0 : 5);  // plot type: display / layout
        d.write_2bd(0, 0);    // window min
        d.write_2bd(0, 0);    // window max
        if (!w.r2004()) w.text("");  // plot view name; from R2004 a handle
        d.write_bd(1);        // real world units
        d.write_bd(1);        // drawing units
        w.text("");       // style sheet
        d.write_bs(0);        // scale type
        d.write_bd(1);        // scale factor
        d.write_2bd(0, 0);    // paper image origin
        if (w.r2004()) {
            d.write_bs(0);    // shade plot: as displayed
            d.write_bs(2);    // shade plot resolution: normal
            d.write_bs(300);  // shade plot custom dots per inch
        }
        // The layout.
        w.text(o.name);
        d.write_bs(static_cast<std::uint16_t>(o.tab_order));
        d.write_bs(static_cast<std::uint16_t>(o.flags));
        d.write_3bd(0, 0, 0);  // UCS origin
        d.write_2rd(o.limmin.x, o.limmin.y);
        d.write_2rd(o.limmax.x, o.limmax.y);
        d.write_3bd(0, 0, 0);  // insertion base
        d.write_3bd(1, 0, 0);  // UCS x axis
        d.write_3bd(0, 1, 0);  // UCS y axis
        d.write_bd(0);         // elevation
        d.write_bs(0);         // not orthographic
        d.write_3bd(o.extmin.x, o.extmin.y, o.extmin.z);
        d.write_3bd(o.extmax.x, o.extmax.y, o.extmax.z);
        if (w.r2004()) d.write_bl(0);  // no viewports listed
        // One spare zero byte before the handles: libdxfrw reads a little past the last field
        // of an R2000 layout and fails the whole file without it; readers that follow the
        // format take the handles from the object's data size and skip it.
        d.write_rc(0);
        auto& h = w.handles();
        if (w.r2004()) h.write_h(kSoftPointer, 0);  // plot view
        if (w.r2007()) h.write_h(kSoftPointer, 0);  // visual style: none
        h.write_h(kSoftPointer, o.block_record);
        h.write_h(kSoftPointer, o.viewport);
        h.write_h(kHardPointer, 0);  // base UCS
        h.write_h(kHardPointer, 0);  // named UCS
        w.finish();
    }

    void operator()(const BlockBegin& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(4, o.c, true);
        w.text(o.name);
        w.finish();
    }

    void operator()(const BlockEnd& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(5, o.c, true);
        w.finish();
    }

    void operator()(const Line& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(19, o.c);
        auto& d = w.data();
        if (w.r2000()) {
            const bool flat = o.start.z == 0 && o.end.z == 0;
            d.write_b(flat);
            d.write_rd(o.start.x);
            d.write_dd(o.end.x, o.start.x);
            d.write_rd(o.start.y);
            d.write_dd(o.end.y, o.start.y);
            if (!flat) {
                d.write_rd(o.start.z);
                d.write_dd(o.end.z, o.start.z);
            }
        } else {
            d.write_3bd(o.start.x, o.start.y, o.start.z);
            d.write_3bd(o.end.x, o.end.y, o.end.z);
        }
        d.write_bt(0);
        d.write_be(0, 0, 1);
        w.finish();
    }

    void operator()(const Arc& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(17, o.c);
        auto& d = w.data();
        d.write_3bd(o.center.x, o.center.y, o.center.z);
        d.write_bd(o.radius);
        d.write_bt(0);
        d.write_be(0, 0, 1);
        d.write_bd(o.start_angle);
        d.write_bd(o.end_angle);
        w.finish();
    }

    void operator()(const LwPolyline& o) const {
        ObjectWriter w(ctx, sink);
        w.data().reserve(64 + 18 * o.points.size() + (o.bulges.empty() ? 0 : 9 * o.points.size()));
        w.begin_entity(class_type(ClassKind::LwPolyline, v), o.c);
        auto& d = w.data();
        bool any_bulge = false;
        for (double b : o.bulges) any_bulge = any_bulge || b != 0;
        std::uint16_t flags = 0;
        if (o.const_width != 0) flags |= 4;
        if (any_bulge) flags |= 16;
        if (o.closed) flags |= 512;
        d.write_bs(flags);
        if (flags & 4) d.write_bd(o.const_width);
        d.write_bl(static_cast<std::uint32_t>(o.points.size()));
        if (flags & 16) d.write_bl(static_cast<std::uint32_t>(o.points.size()));
        for (std::size_t i = 0; i < o.points.size(); ++i) {
            if (i == 0 || !w.r2000()) {
                d.write_rd(o.points[i].x);
                d.write_rd(o.points[i].y);
            } else {
                d.write_dd(o.points[i].x, o.points[i - 1].x);
                d.write_dd(o.points[i].y, o.points[i - 1].y);
            }
        }
        if (flags & 16)
            for (std::size_t i = 0; i < o.points.size(); ++i) d.write_bd(i < o.bulges.size() ? o.bulges[i] : 0.0);
        w.finish();
    }

    void operator()(const Hatch& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(class_type(ClassKind::Hatch, v), o.c);
        auto& d = w.data();
        if (w.r2004()) {
            d.write_bl(0);       // not a gradient fill
            d.write_bl(0);       // reserved
            d.write_bd(0);       // gradient angle
            d.write_bd(0);       // gradient shift
            d.write_bl(0);       // not a single-colour gradient
            d.write_bd(0);       // gradient tint
            d.write_bl(0);       // no gradient colours
            w.text("");      // gradient name
        }
        d.write_bd(0);           // elevation
        d.write_3bd(0, 0, 1);    // extrusion
        w.text("SOLID");
        d.write_b(true);         // solid fill
        d.write_b(false);        // not associative
        d.write_bl(static_cast<std::uint32_t>(o.loops.size()));
        for (const auto& loop : o.loops) {
            d.write_bl(3);       // external polyline path
            d.write_b(false);    // no bulges
            d.write_b(true);     // closed
            d.write_bl(static_cast<std::uint32_t>(loop.size()));
            for (const auto& p : loop) d.write_2rd(p.x, p.y);
            d.write_bl(0);       // no boundary objects
        }
        d.write_bs(0);           // style: normal
        d.write_bs(1);           // pattern type: predefined
        d.write_bl(0);           // no seed points
        w.finish();
    }

    void operator()(const Insert& o) const {
        ObjectWriter w(ctx, sink);
        w.begin_entity(7, o.c);
        auto& d = w.data();
        d.write_3bd(o.position.x, o.position.y, o.position.z);
        if (w.r2000()) {
            if (o.scale_x == 1 && o.scale_y == 1 && o.scale_z == 1) {
                d.write_bb(3);
            } else if (o.scale_x == 1) {
                d.write_bb(1);
                d.write_dd(o.scale_y, 1.0);
                d.write_dd(o.scale_z, 1.0);
            } else if (o.scale_y == o.scale_x && o.scale_z == o.scale_x) {
                d.write_bb(2);
                d.write_rd(o.scale_x);
            } else {
                d.write_bb(0);
                d.write_rd(o.scale_x);
                d.write_dd(o.scale_y, o.scale_x);
                d.write_dd(o.scale_z, o.scale_x);
            }
        } else {
            d.write_3bd(o.scale_x, o.scale_y, o.scale_z);
        }
        d.write_bd(o.rotation);
        d.write_3bd(0, 0, 1);  // extrusion
        d.write_b(false);      // no attributes
        w.handles().write_h(kHardPointer, o.block_record);
        w.finish();
    }
};

}  // namespace

std::uint8_t lineweight_code(int lineweight) {
    static constexpr int kStandard[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                        53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
    if (lineweight == -2) return 30;
    if (lineweight == -3) return 31;
    if (lineweight < 0) return 29;
    for (std::uint8_t i = 0; i < std::size(kStandard); ++i)
        if (kStandard[i] >= lineweight) return i;
    return static_cast<std::uint8_t>(std::size(kStandard) - 1);
}

ObjectSink::ObjectSink(DwgVersion version, std::vector<std::uint8_t>& into)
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
