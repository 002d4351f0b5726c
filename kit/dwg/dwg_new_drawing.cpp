// The objects of a new, empty drawing in the DWG model, and helpers that add layers and
// entities to it the way the kit's database does.
#include "kit/dwg/dwg_builder.h"

#include <stdexcept>

namespace kit::dwg {

namespace {

TableEntry entry(Handle h, Handle owner, std::string name) {
    TableEntry e;
    e.c.handle = h;
    e.c.owner = owner;
    e.name = std::move(name);
    return e;
}

TableControl control(Handle h, ControlKind kind, std::vector<Handle> entries, Handle s1 = 0, Handle s2 = 0) {
    TableControl t;
    t.c.handle = h;
    t.kind = kind;
    t.entries = std::move(entries);
    t.special1 = s1;
    t.special2 = s2;
    return t;
}

Dictionary dictionary(Handle h, Handle owner, std::vector<std::pair<std::string, Handle>> items) {
    Dictionary d;
    d.c.handle = h;
    d.c.owner = owner;
    d.items = std::move(items);
    return d;
}

}  // namespace

Drawing new_drawing() {
    Drawing d;
    auto& hv = d.header;
    // Control objects.
    hv.block_control = 0x1;
    hv.layer_control = 0x2;
    hv.style_control = 0x3;
    hv.ltype_control = 0x5;
    hv.view_control = 0x6;
    hv.ucs_control = 0x7;
    hv.vport_control = 0x8;
    hv.appid_control = 0x9;
    hv.dimstyle_control = 0xA;
    hv.vx_control = 0xB;
    hv.dict_named = 0xC;
    hv.dict_group = 0xD;
    hv.dict_plotstyles = 0xE;
    const Handle normal_plotstyle = 0xF;
    hv.clayer = 0x10;
    hv.textstyle = 0x11;
    const Handle appid_acad = 0x12;
    hv.ltype_byblock = 0x14;
    hv.ltype_bylayer = 0x15;
    hv.ltype_continuous = 0x16;
    hv.celtype = hv.ltype_bylayer;
    hv.dict_mlinestyle = 0x17;
    hv.cmlstyle = 0x18;
    hv.dict_plotsettings = 0x19;
    hv.dict_layout = 0x1A;
    hv.model_space = 0x1B;
    const Handle ms_block = 0x1C, ms_end = 0x1D, ms_layout = 0x1E;
    hv.paper_space = 0x1F;
    const Handle ps_block = 0x20, ps_end = 0x21, ps_layout = 0x22;
    const Handle active_vport = 0x23;
    hv.dimstyle = 0x24;

    auto& o = d.objects;
    o.push_back(control(hv.block_control, ControlKind::Block, {}, hv.model_space, hv.paper_space));
    o.push_back(control(hv.layer_control, ControlKind::Layer, {hv.clayer}));
    o.push_back(control(hv.style_control, ControlKind::Style, {hv.textstyle}));
    o.push_back(control(hv.ltype_control, ControlKind::Ltype, {hv.ltype_continuous}, hv.ltype_byblock, hv.ltype_bylayer));
    o.push_back(control(hv.view_control, ControlKind::View, {}));
    o.push_back(control(hv.ucs_control, ControlKind::Ucs, {}));
    o.push_back(control(hv.vport_control, ControlKind::Vport, {active_vport}));
    o.push_back(control(hv.appid_control, ControlKind::Appid, {appid_acad}));
    o.push_back(control(hv.dimstyle_control, ControlKind::Dimstyle, {hv.dimstyle}));
    o.push_back(control(hv.vx_control, ControlKind::Vx, {}));

    o.push_back(dictionary(hv.dict_named, 0,
                           {{"ACAD_GROUP", hv.dict_group},
                            {"ACAD_LAYOUT", hv.dict_layout},
                            {"ACAD_MLINESTYLE", hv.dict_mlinestyle},
                            {"ACAD_PLOTSETTINGS", hv.dict_plotsettings},
                            {"ACAD_PLOTSTYLENAME", hv.dict_plotstyles}}));
    o.push_back(dictionary(hv.dict_group, hv.dict_named, {}));
    {
        Dictionary ps = dictionary(hv.dict_plotstyles, hv.dict_named, {{"Normal", normal_plotstyle}});
        ps.with_default = true;
        ps.default_entry = normal_plotstyle;
        o.push_back(ps);
        Placeholder normal;
        normal.c.handle = normal_plotstyle;
        normal.c.owner = hv.dict_plotstyles;
        o.push_back(normal);
    }
    {
        Layer layer0;
        layer0.e = entry(hv.clayer, hv.layer_control, "0");
        layer0.color = 7;
        layer0.ltype = hv.ltype_continuous;
        layer0.plotstyle = normal_plotstyle;
        o.push_back(layer0);
        TextStyle standard;
        standard.e = entry(hv.textstyle, hv.style_control, "Standard");
        o.push_back(standard);
        Appid acad;
        acad.e = entry(appid_acad, hv.appid_control, "ACAD");
        o.push_back(acad);
        Ltype byblock;
        byblock.e = entry(hv.ltype_byblock, hv.ltype_control, "ByBlock");
        o.push_back(byblock);
        Ltype bylayer;
        bylayer.e = entry(hv.ltype_bylayer, hv.ltype_control, "ByLayer");
        o.push_back(bylayer);
        Ltype continuous;
        continuous.e = entry(hv.ltype_continuous, hv.ltype_control, "Continuous");
        continuous.description = "Solid line";
        o.push_back(continuous);
    }
    o.push_back(dictionary(hv.dict_mlinestyle, hv.dict_named, {{"Standard", hv.cmlstyle}}));
    {
        MlineStyle standard;
        standard.c.handle = hv.cmlstyle;
        standard.c.owner = hv.dict_mlinestyle;
        o.push_back(standard);
    }
    o.push_back(dictionary(hv.dict_plotsettings, hv.dict_named, {}));
    o.push_back(dictionary(hv.dict_layout, hv.dict_named, {{"Layout1", ps_layout}, {"Model", ms_layout}}));

    auto space = [&](Handle br, Handle block, Handle end, Handle layout, const char* name, const char* layout_name,
                     bool model) {
        BlockRecord r;
        r.e = entry(br, hv.block_control, name);
        r.block = block;
        r.endblk = end;
        r.layout = layout;
        o.push_back(r);
        BlockBegin b;
        b.c.handle = block;
        b.c.owner = br;
        b.c.layer = hv.clayer;
        b.name = name;
        o.push_back(b);
        BlockEnd e;
        e.c.handle = end;
        e.c.owner = br;
        e.c.layer = hv.clayer;
        o.push_back(e);
        Layout l;
        l.c.handle = layout;
        l.c.owner = hv.dict_layout;
        l.c.reactors = {hv.dict_layout};
        l.name = layout_name;
        l.tab_order = model ? 0 : 1;
        l.flags = model ? 1 : 0;
        l.block_record = br;
        l.model = model;
        l.viewport = model ? active_vport : 0;
        o.push_back(l);
    };
    space(hv.model_space, ms_block, ms_end, ms_layout, "*Model_Space", "Model", true);
    space(hv.paper_space, ps_block, ps_end, ps_layout, "*Paper_Space", "Layout1", false);

    {
        Vport active;
        active.e = entry(active_vport, hv.vport_control, "*Active");
        o.push_back(active);
        DimStyle standard;
        standard.e = entry(hv.dimstyle, hv.dimstyle_control, "Standard");
        standard.text_style = hv.textstyle;
        o.push_back(standard);
    }
    return d;
}

Handle next_handle(const Drawing& drawing) {
    Handle max = 0;
    for (const auto& o : drawing.objects) max = std::max(max, handle_of(o));
    return max + 1;
}

DrawingBuilder::DrawingBuilder(Drawing& drawing) : d_(drawing), next_(next_handle(drawing)) {
    for (std::size_t i = 0; i < d_.objects.size(); ++i) {
        const Handle h = handle_of(d_.objects[i]);
        index_[h] = i;
        if (const auto* l = std::get_if<Layer>(&d_.objects[i])) layers_[l->e.name] = h;
    }
}

Handle DrawingBuilder::layer(const std::string& name, std::int16_t color) {
    if (const auto it = layers_.find(name); it != layers_.end()) return it->second;
    const Handle h = next_++;
    Layer l;
    l.e = entry(h, d_.header.layer_control, name);
    l.color = color;
    l.ltype = d_.header.ltype_continuous;
    // New layers share layer 0's plot style.
    if (const auto* zero = std::get_if<Layer>(&d_.objects.at(index_.at(d_.header.clayer)))) l.plotstyle = zero->plotstyle;
    std::get<TableControl>(d_.objects.at(index_.at(d_.header.layer_control))).entries.push_back(h);
    index_[h] = d_.objects.size();
    d_.objects.push_back(l);
    layers_[name] = h;
    return h;
}

Handle DrawingBuilder::add(Object entity, Handle block_record) {
    if (block_record == 0) block_record = d_.header.model_space;
    const Handle h = next_++;
    std::visit(
        [&](auto& e) {
            if constexpr (requires { e.c.layer; }) {
                e.c.handle = h;
                e.c.owner = block_record;
                if (e.c.layer == 0) e.c.layer = d_.header.clayer;
            } else {
                throw std::invalid_argument("only entities go into a block");
            }
        },
        entity);
    auto& br = std::get<BlockRecord>(d_.objects.at(index_.at(block_record)));
    br.entities.push_back(h);
    if (auto* ins = std::get_if<Insert>(&entity)) {
        auto& target = std::get<BlockRecord>(d_.objects.at(index_.at(ins->block_record)));
        target.inserts.push_back(h);
    }
    index_[h] = d_.objects.size();
    d_.objects.push_back(std::move(entity));
    return h;
}

}  // namespace kit::dwg
