#include "kit/dwg/write/from_database.h"

#include "kit/dwg/bridge/bridge.h"
#include "kit/dwg/bridge/entity_bridge.h"
#include "kit/dwg/bridge/header_bridge.h"
#include "kit/dwg/format/dwg_classes.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/error.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kit::dwg {

namespace {

void copy_common(const kit::Object& from, ObjectCommon& to) { object_common<ToModel>(from, to); }

bool is_numbered_paper_space(const std::string& name) {
    static constexpr std::string_view kName = "*Paper_Space";
    if (name.size() <= kName.size() || name.compare(0, kName.size(), kName) != 0) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kName.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A record's name as a file of the version spells it. The database numbers the paper spaces of
// the layouts beyond the first (*Paper_Space0, ...) to keep its names unique, as a DXF file does;
// a DWG file names every one of their records *Paper_Space (their blocks keep the numbers).
std::string file_name_of(const kit::SymbolRecord& r, kit::TableKind k, kit::Version v) {
    if (k == kit::TableKind::BlockRecord && is_numbered_paper_space(r.name))
        return kit::record_name_in_file(k, "*Paper_Space", v);
    return kit::record_name_in_file(k, r.name, v);
}

TableEntry entry_of(const kit::SymbolRecord& r, kit::TableKind k, kit::Version v) {
    TableEntry e;
    copy_common(r, e.c);
    e.name = file_name_of(r, k, v);
    return e;
}

void copy_entity(const kit::Entity& from, EntityCommon& to) { entity_common<ToModel>(from, to); }

// The model's record R of an entity: the fields every entity carries and its kind's own.
template <class R, class E>
Object entity_record(const E& e) {
    R r;
    copy_entity(e, r.c);
    entity_kind<ToModel>(e, r);
    return Object(std::move(r));
}

Point3 p3(const kit::Point3& p) { return {p.x, p.y, p.z}; }

// A dimension style record's own values; the ones it does not keep stay those of a new drawing.
DimVars dim_vars_of(const kit::DimStyleRecord& r) {
    auto num = [&](int v, const char* name) {
        if (v < -32768 || v > 32767)
            throw kit::Error(kit::ErrorCode::InvalidArgument,
                             "dimension style " + r.name + ": " + name + " " + std::to_string(v) + " is out of range");
        return static_cast<std::int16_t>(v);
    };
    DimVars v;
    v.dimscale = r.dimscale;
    v.dimasz = r.dimasz;
    v.dimexo = r.dimexo;
    v.dimdli = r.dimdli;
    v.dimexe = r.dimexe;
    v.dimtxt = r.dimtxt;
    v.dimcen = r.dimcen;
    v.dimtsz = r.dimtsz;
    v.dimgap = r.dimgap;
    v.dimtoh = r.dimtoh != 0;
    v.dimtih = r.dimtih != 0;
    v.dimtolj = num(r.dimtolj, "DIMTOLJ");
    v.dimzin = num(r.dimzin, "DIMZIN");
    v.dimlunit = num(r.dimlunit, "DIMLUNIT");
    v.dimdec = num(r.dimdec, "DIMDEC");
    return v;
}

}  // namespace

namespace {

// The database's objects as a file of a version carries them, made one at a time when the
// encoder asks for them: the database outlives the encoding, so the model never holds a copy of
// the whole drawing. Objects the version does not carry are left out, with every reference to
// them.
class DatabaseObjects final : public ObjectSource {
public:
    DatabaseObjects(const kit::Database& db, kit::Version version);
    const HeaderVars& header() const override { return header_; }
    std::size_t size() const override { return kept_.size() + (vx_ != 0 ? 1 : 0); }
    Handle handle(std::size_t i) const override {
        const kit::Object* o = kept(i);
        return o ? o->handle : vx_;
    }
    std::size_t cost(std::size_t i) const override;
    void visit(std::size_t from, std::size_t to, const std::function<void(const Object&)>& each) const override {
        for (std::size_t i = from; i < to; ++i) each(object(i));
    }
    void block_chains(const std::function<void(const std::vector<Handle>&)>& each) const override;
    std::array<std::uint32_t, 5> class_instances(kit::Version version) const override;
    // The model of object i.
    Object object(std::size_t i) const;

private:
    // Whether the file carries the object: one of the version that the writer has an encoder for,
    // not owned by one the file leaves out.
    bool carried(const kit::Object& o) const;
    // Whether the file carries objects of the kind of `o`.
    bool carried_kind(const kit::Object& o) const;
    bool keep(Handle h) const {
        const kit::Object* o = h != 0 ? db_.object(h) : nullptr;
        return o != nullptr && carried(*o);
    }
    Handle ref(Handle h) const { return keep(h) ? h : 0; }
    // Object i of the file: the database's kept object, or null for the table of viewport entity
    // headers, which stands among them in the order of handles.
    const kit::Object* kept(std::size_t i) const {
        if (vx_ == 0 || i < vx_at_) return kept_[i];
        return i == vx_at_ ? nullptr : kept_[i - 1];
    }

    const kit::Database& db_;
    kit::Version version_;
    kit::Version newest_;
    std::vector<const kit::Object*> kept_;
    std::map<Handle, std::vector<Handle>> inserts_;  // the block references of each block record
    HeaderVars header_;
    Handle vx_ = 0;  // the table of viewport entity headers, when the version has one
    std::size_t vx_at_ = 0;  // its place among the objects
    // Objects of a carried kind owned, at some remove, by one the file leaves out (the extension
    // dictionary of a view, and what it holds).
    std::unordered_set<Handle> owned_by_left_out_;
};

bool DatabaseObjects::carried(const kit::Object& o) const {
    return carried_kind(o) && (owned_by_left_out_.empty() || !owned_by_left_out_.contains(o.handle));
}

bool DatabaseObjects::carried_kind(const kit::Object& o) const {
    if (o.since > newest_) return false;
    switch (o.type()) {
    case kit::ObjectType::View:
    case kit::ObjectType::Ucs:
    case kit::ObjectType::RasterVariables:
    case kit::ObjectType::Material:
        return false;  // nothing of a new drawing; their dictionary entries go too
    case kit::ObjectType::Layout:
    case kit::ObjectType::DictionaryWithDefault:
    case kit::ObjectType::PlaceHolder:
        return version_ != kit::Version::AC1014;
    default:
        return true;
    }
}

// Counted from the database's objects without making their models: the kinds object(i) turns
// into the model's classed kinds (as class_instances of a model counts them).
std::array<std::uint32_t, 5> DatabaseObjects::class_instances(kit::Version version) const {
    std::array<std::uint32_t, 5> counts{};
    const bool r14 = version == kit::Version::AC1014;
    auto add = [&](ClassKind kind) { ++counts[static_cast<std::size_t>(kind)]; };
    for (const kit::Object* o : kept_) {
        switch (o->type()) {
        case kit::ObjectType::Dictionary:
        case kit::ObjectType::DictionaryWithDefault:
            if (dynamic_cast<const kit::DictionaryWithDefault*>(o) != nullptr) add(ClassKind::DictionaryWithDefault);
            break;
        case kit::ObjectType::PlaceHolder: add(ClassKind::Placeholder); break;
        case kit::ObjectType::Layout: add(ClassKind::Layout); break;
        case kit::ObjectType::Polyline:
            if (r14) add(ClassKind::LwPolyline);
            break;
        case kit::ObjectType::Hatch:
            if (r14) add(ClassKind::Hatch);
            break;
        default: break;
        }
    }
    return counts;
}

DatabaseObjects::DatabaseObjects(const kit::Database& db, kit::Version version)
    : db_(db),
      version_(version),
      // The newest objects a file of the version carries: from R2004 the colour-book dictionary
      // ACAD_COLOR too, as genuine files of those versions and the DXF of the same database hold
      // it.
      newest_(std::min(version, kit::Version::AC1018)) {
    const auto& std_ = db.standard();
    kept_ = db.objects_in_order();
    // What an object the file leaves out owns goes with it, so that the file holds no object whose
    // owner it lacks: a block record of a later version (the paper space of a second layout in
    // R14) takes its entities along, and any other object what it owns through the owners of
    // the objects that are neither entities nor table records (tables, which every file
    // carries, own those).
    std::unordered_map<Handle, std::vector<Handle>> owned;
    std::vector<Handle> left_out;
    for (const kit::Object* o : kept_) {
        if (!carried_kind(*o)) left_out.push_back(o->handle);
        else if (o->owner != 0 && !kit::is_entity(o->type()) && !dynamic_cast<const kit::SymbolRecord*>(o) &&
                 o->type() != kit::ObjectType::Table)
            owned[o->owner].push_back(o->handle);
    }
    auto leave_out = [&](Handle h) {
        if (h != 0 && owned_by_left_out_.insert(h).second) left_out.push_back(h);
    };
    while (!left_out.empty()) {
        const Handle h = left_out.back();
        left_out.pop_back();
        if (const auto* b = db.get<kit::BlockRecord>(h)) {
            for (Handle e : b->entities) leave_out(e);
            leave_out(b->block_begin);
            leave_out(b->block_end);
        }
        if (auto it = owned.find(h); it != owned.end())
            for (Handle child : it->second) leave_out(child);
    }
    std::erase_if(kept_, [&](const kit::Object* o) { return !carried(*o); });
    kept_.shrink_to_fit();

    auto& hv = header_;
    hv.block_control = ref(std_.table(kit::TableKind::BlockRecord));
    hv.layer_control = ref(std_.table(kit::TableKind::Layer));
    hv.style_control = ref(std_.table(kit::TableKind::TextStyle));
    hv.ltype_control = ref(std_.table(kit::TableKind::Linetype));
    hv.view_control = ref(std_.table(kit::TableKind::View));
    hv.ucs_control = ref(std_.table(kit::TableKind::Ucs));
    hv.vport_control = ref(std_.table(kit::TableKind::Viewport));
    hv.appid_control = ref(std_.table(kit::TableKind::AppId));
    hv.dimstyle_control = ref(std_.table(kit::TableKind::DimStyle));
    hv.clayer = ref(db.current_layer ? db.current_layer : std_.layer0);
    hv.textstyle = ref(db.current_text_style ? db.current_text_style : std_.text_style_standard);
    if (db.get<kit::TextStyleRecord>(db.dim_text_style)) hv.dimtxsty = ref(db.dim_text_style);
    hv.celtype = ref(db.current_linetype ? db.current_linetype : std_.ltype_bylayer);
    hv.dimstyle = ref(db.current_dimstyle ? db.current_dimstyle : std_.dimstyle_standard);
    hv.cmlstyle = ref(db.current_mlinestyle ? db.current_mlinestyle : std_.standard_mlinestyle);
    hv.dict_named = ref(std_.named_objects);
    hv.dict_group = ref(std_.group_dict);
    hv.dict_mlinestyle = ref(std_.mlinestyle_dict);
    hv.dict_layout = ref(std_.layout_dict);
    hv.dict_plotsettings = ref(std_.plotsettings_dict);
    hv.dict_plotstyles = ref(std_.plotstyle_dict);
    hv.dict_colors = ref(std_.color_dict);
    hv.model_space = ref(std_.model_space);
    hv.paper_space = ref(std_.paper_space);
    hv.ltype_bylayer = ref(std_.ltype_bylayer);
    hv.ltype_byblock = ref(std_.ltype_byblock);
    hv.ltype_continuous = ref(std_.ltype_continuous);
    header_to_model(db.header(), hv);
    if (version >= kit::Version::AC1015)
        for (const auto& [name, block] : kArrowBlocks)
            if (const std::string n = db.header().get_string(name); !n.empty())
                hv.*block = ref(db.find_record(kit::TableKind::BlockRecord, n));
    // Plot styles by object (CEPSNTYPE 3) name the one new objects take: the "Normal" style the
    // plot style dictionary holds as its default.
    if (hv.cepsntype == 3 && version >= kit::Version::AC1015) {
        if (const auto* w = dynamic_cast<const kit::DictionaryWithDefault*>(db.object(std_.plotstyle_dict)))
            hv.cpsnid = ref(w->default_entry);
        if (hv.cpsnid == 0) hv.cpsnid = ref(std_.normal_plot_style);
    }

    for (const kit::Object* o : kept_)
        if (const auto* r = dynamic_cast<const kit::BlockReference*>(o)) inserts_[r->block].push_back(r->handle);

    // The kit keeps no table of viewport entity headers; files of R14 and R2000 carry an empty
    // one, later versions none. It takes the handle a new drawing leaves it (0xB) when no object
    // holds that, else one above every handle.
    if (version < kit::Version::AC1018) {
        constexpr Handle kVxHandle = 0xB;
        if (db.object(kVxHandle) == nullptr) {
            vx_ = kVxHandle;
        } else {
            vx_ = db.handle_seed();
            for (const kit::Object* o : kept_) vx_ = std::max(vx_, o->handle + 1);
        }
        vx_at_ = static_cast<std::size_t>(
            std::lower_bound(kept_.begin(), kept_.end(), vx_, [](const kit::Object* o, Handle h) { return o->handle < h; }) -
            kept_.begin());
        hv.vx_control = vx_;
    }
}

std::size_t DatabaseObjects::cost(std::size_t i) const {
    if (kept(i) == nullptr) return 1;
    const kit::Object& o = *kept(i);
    if (o.type() == kit::ObjectType::Polyline) return 1 + static_cast<const kit::Polyline&>(o).vertices.size();
    if (o.type() == kit::ObjectType::Hatch) {
        std::size_t n = 1;
        for (const auto& loop : static_cast<const kit::Hatch&>(o).loops) n += loop.edges.size() + loop.vertices.size();
        return n;
    }
    // Each of its entities is looked up and listed.
    if (o.type() == kit::ObjectType::BlockRecord) return 1 + static_cast<const kit::BlockRecord&>(o).entities.size();
    return 1;
}

void DatabaseObjects::block_chains(const std::function<void(const std::vector<Handle>&)>& each) const {
    std::vector<Handle> entities;
    for (const kit::Object* o : kept_) {
        if (o->type() != kit::ObjectType::BlockRecord) continue;
        entities.clear();
        for (Handle h : static_cast<const kit::BlockRecord&>(*o).entities)
            if (keep(h)) entities.push_back(h);
        each(entities);
    }
}

Object DatabaseObjects::object(std::size_t i) const {
    if (kept(i) == nullptr) {
        TableControl vx;
        vx.c.handle = vx_;
        vx.kind = ControlKind::Vx;
        return vx;
    }
    const kit::Object* o = kept(i);
    const auto& db = db_;
    const auto& std_ = db.standard();
    auto keep = [this](Handle h) { return this->keep(h); };
    auto ref = [this](Handle h) { return this->ref(h); };
    auto& inserts = inserts_;

    switch (o->type()) {
    case kit::ObjectType::Table: {
        const auto& t = static_cast<const kit::Table&>(*o);
        TableControl c;
        copy_common(t, c.c);
        c.kind = control_kind(t.kind);
        for (Handle h : t.records) {
            if (!keep(h)) continue;
            if (c.kind == ControlKind::Block && (h == std_.model_space || h == std_.paper_space)) continue;
            if (c.kind == ControlKind::Ltype && (h == std_.ltype_byblock || h == std_.ltype_bylayer)) continue;
            c.entries.push_back(h);
        }
        if (c.kind == ControlKind::Block) {
            c.special1 = ref(std_.model_space);
            c.special2 = ref(std_.paper_space);
        } else if (c.kind == ControlKind::Ltype) {
            c.special1 = ref(std_.ltype_byblock);
            c.special2 = ref(std_.ltype_bylayer);
        }
        return Object(std::move(c));
    }
    case kit::ObjectType::BlockRecord: {
        const auto& r = static_cast<const kit::BlockRecord&>(*o);
        BlockRecord b;
        b.e = entry_of(r, kit::TableKind::BlockRecord, version_);
        b.base = p3(r.base_point);
        b.block = r.block_begin;
        b.endblk = r.block_end;
        b.layout = ref(r.layout);
        b.entities.reserve(r.entities.size());
        for (Handle h : r.entities)
            if (keep(h)) b.entities.push_back(h);
        if (const auto it = inserts.find(r.handle); it != inserts.end()) b.inserts = it->second;
        return Object(std::move(b));
    }
    case kit::ObjectType::Layer: {
        const auto& r = static_cast<const kit::LayerRecord&>(*o);
        Layer l;
        l.e = entry_of(r, kit::TableKind::Layer, version_);
        l.frozen = (r.flags & 1) != 0;
        l.locked = (r.flags & 4) != 0;
        l.off = r.off;
        l.plotted = r.plot;
        l.lineweight = static_cast<std::int16_t>(r.lineweight);
        color_fields<ToModel>(r.color, l.color, l.rgb);
        l.ltype = ref(r.linetype);
        l.plotstyle = ref(r.plot_style());
        return Object(std::move(l));
    }
    case kit::ObjectType::Linetype: {
        const auto& r = static_cast<const kit::LinetypeRecord&>(*o);
        Ltype l;
        l.e = entry_of(r, kit::TableKind::Linetype, version_);
        l.description = r.description;
        l.pattern_length = r.pattern_length();
        for (double dash : r.dashes) l.dashes.push_back({dash});
        return Object(std::move(l));
    }
    case kit::ObjectType::TextStyle: {
        const auto& r = static_cast<const kit::TextStyleRecord&>(*o);
        TextStyle s;
        s.e = entry_of(r, kit::TableKind::TextStyle, version_);
        s.fixed_height = r.height;
        s.width_factor = r.width_factor;
        s.oblique = r.oblique;
        s.last_height = r.last_height;
        s.font = r.font;
        s.bigfont = r.big_font;
        return Object(std::move(s));
    }
    case kit::ObjectType::ViewportRecord: {
        const auto& r = static_cast<const kit::ViewportRecord&>(*o);
        Vport v;
        v.e = entry_of(r, kit::TableKind::Viewport, version_);
        v.height = r.height;
        v.aspect = r.aspect_ratio;
        v.center = {r.center.x, r.center.y};
        v.target = p3(r.target);
        v.direction = p3(r.direction);
        v.lens = r.lens_length;
        v.lower_left = {r.lower_left.x, r.lower_left.y};
        v.upper_right = {r.upper_right.x, r.upper_right.y};
        v.grid = {r.grid_spacing.x, r.grid_spacing.y};
        v.snap = {r.snap_spacing.x, r.snap_spacing.y};
        return Object(std::move(v));
    }
    case kit::ObjectType::AppId: {
        Appid a;
        a.e = entry_of(static_cast<const kit::SymbolRecord&>(*o), kit::TableKind::AppId, version_);
        return Object(std::move(a));
    }
    case kit::ObjectType::DimStyle: {
        const auto& r = static_cast<const kit::DimStyleRecord&>(*o);
        DimStyle s;
        s.e = entry_of(r, kit::TableKind::DimStyle, version_);
        s.vars = dim_vars_of(r);
        s.text_style = ref(r.text_style);
        return Object(std::move(s));
    }
    case kit::ObjectType::Dictionary:
    case kit::ObjectType::DictionaryWithDefault: {
        const auto& r = static_cast<const kit::Dictionary&>(*o);
        Dictionary dict;
        copy_common(r, dict.c);
        for (const auto& [name, h] : r.entries)
            if (keep(h)) dict.items.emplace_back(name, h);
        dict.hard_owner = r.hard_owner;
        dict.cloning = static_cast<std::int16_t>(r.cloning);
        if (const auto* w = dynamic_cast<const kit::DictionaryWithDefault*>(o)) {
            dict.with_default = true;
            dict.default_entry = ref(w->default_entry);
        }
        return Object(std::move(dict));
    }
    case kit::ObjectType::PlaceHolder: {
        Placeholder p;
        copy_common(*o, p.c);
        return Object(std::move(p));
    }
    case kit::ObjectType::Layout: {
        const auto& r = static_cast<const kit::Layout&>(*o);
        Layout l;
        copy_common(r, l.c);
        l.name = r.name;
        l.tab_order = static_cast<std::int16_t>(r.tab_order);
        l.flags = static_cast<std::int16_t>(r.layout_flags);
        l.block_record = ref(r.block_record);
        l.viewport = ref(r.last_viewport);
        l.limmin = {r.limits_min.x, r.limits_min.y};
        l.limmax = {r.limits_max.x, r.limits_max.y};
        l.extmin = p3(r.extents_min);
        l.extmax = p3(r.extents_max);
        l.model = r.is_model();
        return Object(std::move(l));
    }
    case kit::ObjectType::MLineStyle: {
        const auto& r = static_cast<const kit::MLineStyle&>(*o);
        MlineStyle m;
        copy_common(r, m.c);
        m.name = r.name;
        return Object(std::move(m));
    }
    case kit::ObjectType::BlockBegin: {
        const auto& r = static_cast<const kit::Entity&>(*o);
        BlockBegin b;
        copy_entity(r, b.c);
        // The block keeps the database's name, numbered paper spaces too.
        if (const auto* br = db.get<kit::BlockRecord>(r.owner))
            b.name = kit::record_name_in_file(kit::TableKind::BlockRecord, br->name, version_);
        return Object(std::move(b));
    }
    case kit::ObjectType::BlockEnd: {
        BlockEnd b;
        copy_entity(static_cast<const kit::Entity&>(*o), b.c);
        return Object(std::move(b));
    }
    case kit::ObjectType::Polyline: return entity_record<LwPolyline>(static_cast<const kit::Polyline&>(*o));
    case kit::ObjectType::Arc: {
        const auto& r = static_cast<const kit::Arc&>(*o);
        return r.is_circle() ? entity_record<Circle>(r) : entity_record<Arc>(r);
    }
    case kit::ObjectType::Line: return entity_record<Line>(static_cast<const kit::Line&>(*o));
    case kit::ObjectType::Hatch: {
        const auto& r = static_cast<const kit::Hatch&>(*o);
        Hatch h;
        copy_entity(r, h.c);
        entity_kind<ToModel>(r, h, version_);
        // Only the boundary objects the file carries.
        for (auto& path : h.paths) std::erase_if(path.sources, [&](Handle src) { return !keep(src); });
        return Object(std::move(h));
    }
    case kit::ObjectType::BlockReference:
        return entity_record<Insert>(static_cast<const kit::BlockReference&>(*o));
    default:
        break;
    }
    throw DwgWriteError("DWG object of a kind the writer does not encode");
}

}  // namespace

Drawing from_database(const kit::Database& db, kit::Version version) {
    const DatabaseObjects source(db, version);
    Drawing d;
    d.header = source.header();
    d.objects.reserve(source.size());
    source.visit(0, source.size(), [&](const Object& o) { d.objects.push_back(o); });
    return d;
}


void require_writable(kit::Version version) {
    if (!can_write(version))
        throw kit::Error(kit::ErrorCode::NotAvailable, std::string("DWG ") + kit::version_name(version) + " writing is not available");
}

void write_database(const kit::Database& db, kit::Version version, FileOutput& out) {
    require_writable(version);
    try {
        write_dwg(DatabaseObjects(db, version), version, out);
    } catch (const DwgWriteError& e) {
        throw kit::Error(kit::ErrorCode::InvalidArgument, e.what());
    } catch (const std::length_error& e) {  // a text longer than the format's 65535 bytes
        throw kit::Error(kit::ErrorCode::InvalidArgument, e.what());
    }
}

std::vector<std::uint8_t> database_bytes(const kit::Database& db, kit::Version version) {
    MemoryOutput out;
    write_database(db, version, out);
    return out.take();
}

}  // namespace kit::dwg
