// The DWG model of a file into a new database that keeps the file's handles: the tables and
// their records first (in their tables' order), then every other object, then the header
// variables the database holds, the current records and the handle seed.
#include "kit/dwg/read/read_dwg.h"

#include "kit/dwg/bridge/bridge.h"
#include "kit/dwg/bridge/entity_bridge.h"
#include "kit/dwg/bridge/header_bridge.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/table_fields.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace kit::dwg {

namespace {

kit::Point3 k3(const Point3& p) { return {p.x, p.y, p.z}; }
kit::Point2 k2(const Point2& p) { return {p.x, p.y}; }

void copy_common(const ObjectCommon& from, kit::Object& to) { object_common<ToDatabase>(to, from); }

void copy_entry(const TableEntry& from, kit::SymbolRecord& to) {
    copy_common(from.c, to);
    to.name = from.name;
}

void copy_entity(const EntityCommon& from, kit::Entity& to, Handle paper_space) {
    entity_common<ToDatabase>(to, from, paper_space);
}

// The database's entity E of a record: the fields every entity carries and its kind's own.
template <class E, class R>
std::unique_ptr<kit::Entity> entity_of(const R& record, Handle paper_space) {
    auto e = std::make_unique<E>();
    copy_entity(record.c, *e, paper_space);
    entity_kind<ToDatabase>(*e, record);
    return e;
}

std::unique_ptr<kit::SymbolRecord> record_of(const Object& o) {
    if (const auto* l = std::get_if<Layer>(&o)) {
        auto r = std::make_unique<kit::LayerRecord>();
        copy_entry(l->e, *r);
        if (l->frozen) r->flags |= 1;
        if (l->locked) r->flags |= 4;
        r->off = l->off;
        r->plot = l->plotted;
        r->lineweight = l->lineweight;
        color_fields<ToDatabase>(r->color, l->color, l->rgb);
        if (!r->color.is_true_color() && (l->color < 1 || l->color > 255)) r->color = kit::Color::from_index(7);
        r->linetype = l->ltype;
        r->set_plot_style(l->plotstyle);
        return r;
    }
    if (const auto* t = object_if<Ltype>(o)) {
        auto r = std::make_unique<kit::LinetypeRecord>();
        copy_entry(t->e, *r);
        r->description = t->description;
        for (const auto& d : t->dashes) r->dashes.push_back(d.length);
        return r;
    }
    if (const auto* s = object_if<TextStyle>(o)) {
        auto r = std::make_unique<kit::TextStyleRecord>();
        copy_entry(s->e, *r);
        r->height = s->fixed_height;
        r->width_factor = s->width_factor;
        r->oblique = s->oblique;
        r->last_height = s->last_height;
        r->font = s->font;
        r->big_font = s->bigfont;
        return r;
    }
    if (const auto* v = object_if<Vport>(o)) {
        auto r = std::make_unique<kit::ViewportRecord>();
        copy_entry(v->e, *r);
        r->height = v->height;
        r->aspect_ratio = v->aspect;
        r->center = k2(v->center);
        r->target = k3(v->target);
        r->direction = k3(v->direction);
        r->lens_length = v->lens;
        r->lower_left = k2(v->lower_left);
        r->upper_right = k2(v->upper_right);
        r->grid_spacing = k2(v->grid);
        r->snap_spacing = k2(v->snap);
        return r;
    }
    if (const auto* a = std::get_if<Appid>(&o)) {
        auto r = std::make_unique<kit::AppIdRecord>();
        copy_entry(a->e, *r);
        return r;
    }
    if (const auto* d = object_if<DimStyle>(o)) {
        auto r = std::make_unique<kit::DimStyleRecord>();
        copy_entry(d->e, *r);
        const DimVars& v = d->vars;
        r->dimscale = v.dimscale;
        r->dimasz = v.dimasz;
        r->dimexo = v.dimexo;
        r->dimdli = v.dimdli;
        r->dimexe = v.dimexe;
        r->dimtxt = v.dimtxt;
        r->dimcen = v.dimcen;
        r->dimtsz = v.dimtsz;
        r->dimgap = v.dimgap;
        r->dimtoh = v.dimtoh;
        r->dimtih = v.dimtih;
        r->dimtolj = v.dimtolj;
        r->dimzin = v.dimzin;
        r->dimlunit = v.dimlunit;
        r->dimdec = v.dimdec;
        r->text_style = d->text_style;
        return r;
    }
    if (const auto* b = object_if<BlockRecord>(o)) {
        auto r = std::make_unique<kit::BlockRecord>();
        copy_entry(b->e, *r);
        r->base_point = k3(b->base);
        r->block_begin = b->block;
        r->block_end = b->endblk;
        r->layout = b->layout;
        r->entities = b->entities;
        return r;
    }
    return nullptr;
}

// An object other than a table or record, or null for one the database does not keep.
std::unique_ptr<kit::Object> object_of(const Object& o, Handle paper_space, kit::Version version) {
    if (const auto* d = std::get_if<Dictionary>(&o)) {
        std::unique_ptr<kit::Dictionary> r;
        if (d->with_default) {
            auto w = std::make_unique<kit::DictionaryWithDefault>();
            w->default_entry = d->default_entry;
            r = std::move(w);
        } else {
            r = std::make_unique<kit::Dictionary>();
        }
        copy_common(d->c, *r);
        r->entries = d->items;
        r->hard_owner = d->hard_owner;
        r->cloning = d->cloning;
        return r;
    }
    if (const auto* p = std::get_if<Placeholder>(&o)) {
        auto r = std::make_unique<kit::PlaceHolder>();
        copy_common(p->c, *r);
        return r;
    }
    if (const auto* m = std::get_if<MlineStyle>(&o)) {
        auto r = std::make_unique<kit::MLineStyle>();
        copy_common(m->c, *r);
        r->name = m->name;
        return r;
    }
    if (const auto* l = object_if<Layout>(o)) {
        auto r = std::make_unique<kit::Layout>();
        copy_common(l->c, *r);
        r->name = l->name;
        r->tab_order = l->tab_order;
        r->layout_flags = l->flags;
        r->block_record = l->block_record;
        r->last_viewport = l->viewport;
        r->limits_min = k2(l->limmin);
        r->limits_max = k2(l->limmax);
        r->extents_min = k3(l->extmin);
        r->extents_max = k3(l->extmax);
        if (r->is_model()) {
            r->plot_flags = 1712;
            r->plot_type = 0;
        }
        return r;
    }
    if (const auto* b = std::get_if<BlockBegin>(&o)) {
        auto r = std::make_unique<kit::BlockBegin>();
        copy_entity(b->c, *r, paper_space);
        return r;
    }
    if (const auto* b = std::get_if<BlockEnd>(&o)) {
        auto r = std::make_unique<kit::BlockEnd>();
        copy_entity(b->c, *r, paper_space);
        return r;
    }
    if (const auto* l = std::get_if<Line>(&o)) return entity_of<kit::Line>(*l, paper_space);
    if (const auto* a = std::get_if<Arc>(&o)) return entity_of<kit::Arc>(*a, paper_space);
    if (const auto* c = std::get_if<Circle>(&o)) return entity_of<kit::Arc>(*c, paper_space);
    if (const auto* p = std::get_if<LwPolyline>(&o)) return entity_of<kit::Polyline>(*p, paper_space);
    if (const auto* h = object_if<Hatch>(o)) {
        auto r = std::make_unique<kit::Hatch>();
        copy_entity(h->c, *r, paper_space);
        entity_kind<ToDatabase>(*r, *h, version);
        return r;
    }
    if (const auto* i = std::get_if<Insert>(&o)) return entity_of<kit::BlockReference>(*i, paper_space);
    return nullptr;
}

// The first version that carries an object the file holds: R2000's layouts and plot style
// objects, and the dictionaries that hold them.
kit::Version first_version(const kit::Object& o, const kit::StandardObjects& s) {
    switch (o.type()) {
    case kit::ObjectType::Layout:
    case kit::ObjectType::PlaceHolder:
    case kit::ObjectType::DictionaryWithDefault: return kit::Version::AC1015;
    default: break;
    }
    if (o.handle == s.layout_dict || o.handle == s.plotsettings_dict || o.handle == s.plotstyle_dict) return kit::Version::AC1015;
    if (o.handle == s.color_dict) return kit::Version::AC1018;
    // The paper spaces of layouts beyond the first.
    if (const auto* br = dynamic_cast<const kit::BlockRecord*>(&o);
        br && br->handle != s.paper_space && br->name.size() > 12 && br->name.compare(0, 12, "*Paper_Space") == 0)
        return kit::Version::AC1015;
    return kit::Version::AC1014;
}

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool is_paper_space_name(const std::string& name) { return upper(name) == "*PAPER_SPACE"; }
bool is_model_space_name(const std::string& name) { return upper(name) == "*MODEL_SPACE"; }

// Files of other writers name anonymous blocks by their kind alone ("*U", "*D", "*X", "*T",
// "*E"...), several records alike; the database, as a DXF file, keeps a name to each record: the
// kind's letters and a number that no other block of the file has. A number the file gives
// stays while it names one record. The records are told apart by handle everywhere else
// (references, dimensions, layouts), so nothing else changes.
class AnonymousNames {
public:
    explicit AnonymousNames(const Drawing& d) {
        for (const auto& o : d.objects)
            if (const auto* b = object_if<BlockRecord>(o)) taken_.insert(upper(b->e.name));
    }

    // The name the database keeps for a record the file names `name`.
    std::string name(const std::string& name, const kit::Database& db) {
        if (!anonymous_block_name(name)) return name;
        std::size_t letters = name.size();
        while (letters > 1 && std::isdigit(static_cast<unsigned char>(name[letters - 1]))) --letters;
        if (letters < name.size() && db.find_record(kit::TableKind::BlockRecord, name) == 0) return name;
        const std::string kind = name.substr(0, letters);
        unsigned& last = numbers_[upper(kind)];
        std::string numbered;
        do numbered = kind + std::to_string(++last);
        while (taken_.count(upper(numbered)) != 0 || db.find_record(kit::TableKind::BlockRecord, numbered) != 0);
        return numbered;
    }

private:
    std::unordered_set<std::string> taken_;  // every block name of the file, in capitals
    std::unordered_map<std::string, unsigned> numbers_;  // the last number given to each kind
};

}  // namespace

std::unique_ptr<kit::Database> to_database(const DwgFile& file) {
    const Drawing& d = file.drawing;
    const HeaderVars& hv = d.header;
    const kit::Version kv = file.version;
    auto db = std::make_unique<kit::Database>(kit::Database::Blank{},
                                              hv.imperial ? kit::Measurement::Imperial : kit::Measurement::Metric);
    db->set_version(kv);  // saved again, the drawing keeps the version of its file
    std::unordered_map<Handle, const Object*> by_handle;
    by_handle.reserve(d.objects.size());
    for (const auto& o : d.objects) by_handle.emplace(handle_of(o), &o);

    kit::StandardObjects s;
    s.named_objects = hv.dict_named;
    s.group_dict = hv.dict_group;
    s.mlinestyle_dict = hv.dict_mlinestyle;
    s.layout_dict = hv.dict_layout;
    s.plotsettings_dict = hv.dict_plotsettings;
    s.plotstyle_dict = hv.dict_plotstyles;
    s.color_dict = hv.dict_colors;
    s.model_space = hv.model_space;
    s.paper_space = hv.paper_space;
    s.ltype_bylayer = hv.ltype_bylayer;
    s.ltype_byblock = hv.ltype_byblock;
    s.ltype_continuous = hv.ltype_continuous;

    try {
        // The tables, then their records in each table's order (the block table's two spaces and
        // the line types by block and by layer, which the file keeps apart, first, as a new
        // drawing has them).
        std::unordered_map<Handle, bool> placed;
        for (const auto& o : d.objects) {
            const auto* c = std::get_if<TableControl>(&o);
            bool kept = false;
            if (!c) continue;
            const kit::TableKind k = table_kind(c->kind, kept);
            placed[c->c.handle] = true;
            if (!kept || s.tables[static_cast<int>(k)] != 0) continue;
            auto t = std::make_unique<kit::Table>(k);
            copy_common(c->c, *t);
            s.tables[static_cast<int>(k)] = db->insert_object(std::move(t));
        }
        db->set_standard(s);
        int paper_spaces = 0;
        AnonymousNames anonymous(d);
        for (const auto& o : d.objects) {
            const auto* c = std::get_if<TableControl>(&o);
            bool kept = false;
            if (!c) continue;
            const kit::TableKind k = table_kind(c->kind, kept);
            if (!kept || s.tables[static_cast<int>(k)] != c->c.handle) continue;
            std::vector<Handle> order;
            if (c->special1 != 0) order.push_back(c->special1);
            if (c->special2 != 0) order.push_back(c->special2);
            order.insert(order.end(), c->entries.begin(), c->entries.end());
            for (Handle h : order) {
                const auto it = by_handle.find(h);
                if (it == by_handle.end() || placed.count(h)) continue;
                auto rec = record_of(*it->second);
                // The text styles of shape files have no name; the database keeps named records.
                if (!rec || rec->name.empty()) continue;
                // R14 files spell the standard records' names in capitals.
                rec->name = kit::record_name_in_database(k, rec->name);
                // A file names the paper space of every layout but the first "*Paper_Space" as
                // well; the database, as a DXF file, numbers them "*Paper_Space0", ...
                if (k == kit::TableKind::BlockRecord && h != s.paper_space && is_paper_space_name(rec->name)) {
                    do rec->name = "*Paper_Space" + std::to_string(paper_spaces++);
                    while (db->find_record(kit::TableKind::BlockRecord, rec->name) != 0);
                }
                if (k == kit::TableKind::BlockRecord) {
                    // The spaces the header names keep their names, whatever the record says
                    // (files of other writers may name model space as an anonymous block).
                    if (h == s.model_space && !is_model_space_name(rec->name)) rec->name = "*Model_Space";
                    else if (h == s.paper_space && !is_paper_space_name(rec->name)) rec->name = "*Paper_Space";
                    else rec->name = anonymous.name(rec->name, *db);
                }
                const Handle owner = rec->owner;
                placed[h] = true;
                const Handle at = db->insert_record(k, std::move(rec));
                db->object(at)->owner = owner != 0 ? owner : c->c.handle;
                db->object(at)->since = first_version(*db->object(at), s);
            }
        }
        for (const auto& o : d.objects) {
            const Handle h = handle_of(o);
            if (placed.count(h)) continue;
            auto obj = object_of(o, hv.paper_space, kv);
            if (!obj) continue;
            obj->since = first_version(*obj, s);
            db->insert_object(std::move(obj));
        }
        // Block ends and entities of the spaces later versions add follow their block record.
        for (kit::Handle h : db->table(kit::TableKind::BlockRecord).records) {
            auto* br = db->get<kit::BlockRecord>(h);
            if (!br) continue;
            for (Handle e : {br->block_begin, br->block_end})
                if (auto* x = db->object(e)) x->since = br->since;
            // Only the entities the database holds.
            std::erase_if(br->entities, [&](Handle e) { return db->get<kit::Entity>(e) == nullptr; });
            // A hatch's boundary is only of those too.
            for (Handle e : br->entities)
                if (auto* hatch = db->get<kit::Hatch>(e))
                    for (auto& loop : hatch->loops)
                        std::erase_if(loop.sources, [&](Handle s) { return db->get<kit::Entity>(s) == nullptr; });
        }
        // What belonged to objects the database does not keep goes with them.
        db->drop_unowned_objects();
        db->current_layer = hv.clayer;
        db->current_linetype = hv.celtype;
        db->current_text_style = hv.textstyle;
        if (hv.dimtxsty != hv.textstyle && db->get<kit::TextStyleRecord>(hv.dimtxsty)) db->dim_text_style = hv.dimtxsty;
        db->current_dimstyle = hv.dimstyle;
        db->current_mlinestyle = hv.cmlstyle;
        header_to_database(hv, file.version, db->header());
        if (kv >= kit::Version::AC1015)
            for (const auto& [name, block] : kArrowBlocks)
                if (const auto* br = db->get<kit::BlockRecord>(hv.*block)) db->header().set(name, br->name);
        // What the database makes of a new drawing comes above every handle of the file, those
        // of the objects it skipped too.
        Handle top = 0;
        for (const auto& o : d.objects) top = std::max(top, handle_of(o));
        db->set_handle_seed(std::max({file.handseed, top + 1, db->handle_seed()}));
        db->complete_standard_objects();
    } catch (const kit::Error& e) {
        if (e.code() == kit::ErrorCode::FileError) throw;
        read_failure(std::string("the drawing's objects do not fit together: ") + e.text());
    }
    return db;
}

std::unique_ptr<kit::Database> read(std::span<const std::uint8_t> bytes, DwgReadReport* report) {
    DwgFile file = read_drawing(bytes);
    if (report) *report = file.report;
    return to_database(file);
}

std::unique_ptr<kit::Database> read_file(const std::string& path, DwgReadReport* report) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) read_failure("cannot open " + path + ": " + ec.message());
    if (size > (std::uintmax_t{1} << 30)) read_failure(path + " is larger than 1 GiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) read_failure("cannot open " + path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) read_failure("cannot read " + path);
    return read(bytes, report);
}

}  // namespace kit::dwg
