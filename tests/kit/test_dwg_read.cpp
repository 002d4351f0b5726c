// The DWG reader: every drawing the kit writes, in every version it writes, reads back into the
// model it was written from, field by field; damaged files give the kit's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/error.h"
#include "kit/database_compare.h"
#include "kit/r2007_decoders.h"
#include "kit/non_ascii_names.h"
#include "kit/traced_like_drawing.h"
#include "kit/dwg_fixtures.h"
#include "kit/dwg_pages.h"
#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/write/dwg_r2004.h"
#include "kit/dwg/format/entity_fields.h"
#include "kit/dwg/format/table_fields.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/save.h"

namespace {

namespace fs = std::filesystem;
using namespace kit::dwg;
using kit_test::empty_drawing;
using kit_test::Fixture;
using kit_test::hatch_and_blocks;
using kit_test::kFixtures;
using kit_test::traced_drawing;
using kit_test::written_versions;

// Every field of a model object as text, doubles exactly (hexadecimal), so that two objects
// compare field by field and a difference shows which field it is.
class Describe {
public:
    Describe& operator()(const char* name, double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%a", v);
        out_ << name << '=' << buf << ' ';
        return *this;
    }
    Describe& operator()(const char* name, bool v) { return out_ << name << '=' << v << ' ', *this; }
    Describe& operator()(const char* name, std::int16_t v) { return out_ << name << '=' << v << ' ', *this; }
    Describe& operator()(const char* name, std::uint32_t v) { return out_ << name << '=' << v << ' ', *this; }
    Describe& operator()(const char* name, Handle v) { return out_ << name << "=#" << std::hex << v << std::dec << ' ', *this; }
    Describe& operator()(const char* name, const std::string& v) { return out_ << name << "=\"" << v << "\" ", *this; }
    Describe& operator()(const char* name, const Point2& p) { return (*this)(name, p.x)(name, p.y); }
    Describe& operator()(const char* name, const Point3& p) { return (*this)(name, p.x)(name, p.y)(name, p.z); }
    Describe& operator()(const char* name, const std::vector<Handle>& hs) {
        out_ << name << "[" << hs.size() << "] ";
        for (Handle h : hs) (*this)(name, h);
        return *this;
    }
    Describe& common(const ObjectCommon& c) {
        return (*this)("handle", c.handle)("owner", c.owner)("reactors", c.reactors)("xdictionary", c.xdictionary);
    }
    Describe& entity(const EntityCommon& c) {
        return common(c)("layer", c.layer)("color", c.color)("ltype", c.ltype)("lineweight", c.lineweight)("rgb", c.rgb);
    }
    Describe& entry(const TableEntry& e) { return common(e.c)("name", e.name); }
    Describe& dims(const DimVars& v) {
        (*this)("dimtol", v.dimtol)("dimlim", v.dimlim)("dimtih", v.dimtih)("dimtoh", v.dimtoh)("dimse1", v.dimse1);
        (*this)("dimse2", v.dimse2)("dimalt", v.dimalt)("dimtofl", v.dimtofl)("dimsah", v.dimsah)("dimtix", v.dimtix);
        (*this)("dimsoxd", v.dimsoxd)("dimsd1", v.dimsd1)("dimsd2", v.dimsd2)("dimupt", v.dimupt);
        (*this)("dimaltd", v.dimaltd)("dimzin", v.dimzin)("dimazin", v.dimazin)("dimtolj", v.dimtolj)("dimjust", v.dimjust);
        (*this)("dimfit", v.dimfit)("dimatfit", v.dimatfit)("dimtzin", v.dimtzin)("dimaltz", v.dimaltz);
        (*this)("dimalttz", v.dimalttz)("dimtad", v.dimtad)("dimunit", v.dimunit)("dimaunit", v.dimaunit);
        (*this)("dimdec", v.dimdec)("dimtdec", v.dimtdec)("dimaltu", v.dimaltu)("dimalttd", v.dimalttd);
        (*this)("dimadec", v.dimadec)("dimfrac", v.dimfrac)("dimlunit", v.dimlunit)("dimdsep", v.dimdsep);
        (*this)("dimtmove", v.dimtmove)("dimscale", v.dimscale)("dimasz", v.dimasz)("dimexo", v.dimexo);
        (*this)("dimdli", v.dimdli)("dimexe", v.dimexe)("dimrnd", v.dimrnd)("dimdle", v.dimdle)("dimtp", v.dimtp);
        (*this)("dimtm", v.dimtm)("dimtxt", v.dimtxt)("dimcen", v.dimcen)("dimtsz", v.dimtsz)("dimaltf", v.dimaltf);
        (*this)("dimlfac", v.dimlfac)("dimtvp", v.dimtvp)("dimtfac", v.dimtfac)("dimgap", v.dimgap);
        (*this)("dimaltrnd", v.dimaltrnd)("dimpost", v.dimpost)("dimapost", v.dimapost)("dimblk", v.dimblk);
        (*this)("dimblk1", v.dimblk1)("dimblk2", v.dimblk2)("dimclrd", v.dimclrd)("dimclre", v.dimclre);
        (*this)("dimclrt", v.dimclrt)("dimlwd", v.dimlwd)("dimlwe", v.dimlwe);
        (*this)("dimfxl", v.dimfxl)("dimjogang", v.dimjogang)("dimtfill", v.dimtfill)("dimtfillclr", v.dimtfillclr);
        (*this)("dimarcsym", v.dimarcsym)("dimfxlon", v.dimfxlon)("dimtxtdirection", v.dimtxtdirection);
        (*this)("dimaltmzf", v.dimaltmzf)("dimaltmzs", v.dimaltmzs)("dimmzf", v.dimmzf)("dimmzs", v.dimmzs);
        return *this;
    }

    void operator()(const TableControl& o) {
        common(o.c)("kind", static_cast<std::int16_t>(o.kind))("entries", o.entries)("special1", o.special1)(
            "special2", o.special2);
    }
    void operator()(const Layer& o) {
        entry(o.e)("frozen", o.frozen)("off", o.off)("locked", o.locked)("plotted", o.plotted)("color", o.color)(
            "rgb", o.rgb)("lineweight", o.lineweight)("ltype", o.ltype)("plotstyle", o.plotstyle);
    }
    void operator()(const TextStyle& o) {
        entry(o.e)("fixed_height", o.fixed_height)("width_factor", o.width_factor)("oblique", o.oblique)(
            "last_height", o.last_height)("font", o.font)("bigfont", o.bigfont);
    }
    void operator()(const Ltype& o) {
        entry(o.e)("description", o.description)("pattern_length", o.pattern_length);
        for (const auto& d : o.dashes) (*this)("dash", d.length);
    }
    void operator()(const Appid& o) { entry(o.e); }
    void operator()(const Vport& o) {
        entry(o.e)("height", o.height)("aspect", o.aspect)("center", o.center)("target", o.target)(
            "direction", o.direction)("lens", o.lens)("lower_left", o.lower_left)("upper_right", o.upper_right)(
            "grid", o.grid)("snap", o.snap);
    }
    void operator()(const DimStyle& o) { entry(o.e).dims(o.vars)("text_style", o.text_style); }
    void operator()(const BlockRecord& o) {
        entry(o.e)("base", o.base)("block", o.block)("endblk", o.endblk)("layout", o.layout)("entities", o.entities)(
            "inserts", o.inserts)("insert_units", o.insert_units)("explodable", o.explodable)(
            "scaling", static_cast<std::int16_t>(o.scaling));
    }
    void operator()(const Dictionary& o) {
        common(o.c)("hard_owner", o.hard_owner)("cloning", o.cloning)("with_default", o.with_default)(
            "default_entry", o.default_entry);
        for (const auto& [name, h] : o.items) (*this)("item", name)("item", h);
    }
    void operator()(const Placeholder& o) { common(o.c); }
    void operator()(const MlineStyle& o) { common(o.c)("name", o.name); }
    void operator()(const Layout& o) {
        common(o.c)("name", o.name)("tab_order", o.tab_order)("flags", o.flags)("block_record", o.block_record)(
            "viewport", o.viewport)("limmin", o.limmin)("limmax", o.limmax)("extmin", o.extmin)("extmax", o.extmax)(
            "model", o.model);
    }
    void operator()(const BlockBegin& o) { entity(o.c)("name", o.name); }
    void operator()(const BlockEnd& o) { entity(o.c); }
    void operator()(const Line& o) {
        entity(o.c)("start", o.start)("end", o.end);
    }
    void operator()(const Arc& o) {
        entity(o.c)("center", o.center)("radius", o.radius)("start_angle", o.start_angle)("end_angle", o.end_angle);
    }
    void operator()(const Circle& o) {
        entity(o.c)("center", o.center)("radius", o.radius);
    }
    void operator()(const LwPolyline& o) {
        entity(o.c)("closed", o.closed)("const_width", o.const_width);
        for (const auto& p : o.points) (*this)("point", p);
        for (double b : o.bulges) (*this)("bulge", b);
    }
    void operator()(const Hatch& o) {
        entity(o.c)("gradient", o.gradient_fill)("gradient_angle", o.gradient_angle)("shift", o.gradient_shift)(
            "tint", o.gradient_tint)("single", o.single_color)("gradient_name", o.gradient_name);
        for (const auto& c : o.gradient_colors) (*this)("value", c.value)("color", c.color)("rgb", c.rgb);
        (*this)("elevation", o.elevation)("normal", o.normal)("pattern", o.pattern)("solid", o.solid)(
            "associative", o.associative);
        for (const auto& path : o.paths) {
            (*this)("path", path.flags)("closed", path.closed)("sources", path.sources);
            for (const auto& e : path.edges)
                (*this)("kind", std::uint32_t{e.kind})("start", e.start)("end", e.end)("center", e.center)(
                    "radius", e.radius)("from", e.start_angle)("to", e.end_angle)("ccw", e.counter_clockwise);
            for (const auto& v : path.vertices) (*this)("vertex", v.point)("bulge", v.bulge);
        }
        (*this)("style", o.style)("type", o.pattern_type)("angle", o.pattern_angle)("scale", o.pattern_scale)(
            "double", o.pattern_double)("pixel", o.pixel_size);
        for (const auto& l : o.pattern_lines) {
            (*this)("line", l.angle)("base", l.base)("offset", l.offset);
            for (double d : l.dashes) (*this)("dash", d);
        }
        for (const auto& p : o.seeds) (*this)("seed", p);
    }
    void operator()(const Insert& o) {
        entity(o.c)("block_record", o.block_record)("position", o.position)("scale_x", o.scale_x)(
            "scale_y", o.scale_y)("scale_z", o.scale_z)("rotation", o.rotation);
    }

    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

std::string describe(const Object& o) {
    Describe d;
    d("index", static_cast<std::uint32_t>(o.index()));
    visit_object(d, o);
    return d.str();
}

// The header variables the model holds, for the file's version: R14 keeps no R2000 variables,
// R2000 none of R2004's, R2004 none of R2007's.
std::string describe(const HeaderVars& h, kit::Version v) {
    Describe d;
    d("plinegen", h.plinegen)("orthomode", h.orthomode)("regenmode", h.regenmode)("fillmode", h.fillmode);
    d("qtextmode", h.qtextmode)("psltscale", h.psltscale)("limcheck", h.limcheck)("usrtimer", h.usrtimer);
    d("skpoly", h.skpoly)("angdir", h.angdir)("splframe", h.splframe)("mirrtext", h.mirrtext);
    d("worldview", h.worldview)("tilemode", h.tilemode)("plimcheck", h.plimcheck)("visretain", h.visretain);
    d("dispsilh", h.dispsilh)("proxygraphics", h.proxygraphics)("treedepth", h.treedepth)("lunits", h.lunits);
    d("luprec", h.luprec)("aunits", h.aunits)("auprec", h.auprec)("attmode", h.attmode)("pdmode", h.pdmode);
    d("useri1", h.useri1)("splinesegs", h.splinesegs)("surfu", h.surfu)("surfv", h.surfv)("surftype", h.surftype);
    d("surftab1", h.surftab1)("surftab2", h.surftab2)("splinetype", h.splinetype)("shadedge", h.shadedge);
    d("shadedif", h.shadedif)("unitmode", h.unitmode)("maxactvp", h.maxactvp)("cmljust", h.cmljust);
    d("cecolor", h.cecolor)("ltscale", h.ltscale)("textsize", h.textsize)("tracewid", h.tracewid);
    d("sketchinc", h.sketchinc)("filletrad", h.filletrad)("thickness", h.thickness)("angbase", h.angbase);
    d("pdsize", h.pdsize)("plinewid", h.plinewid)("userr1", h.userr1)("chamfera", h.chamfera);
    d("chamferb", h.chamferb)("cmlscale", h.cmlscale)("celtscale", h.celtscale)("menu", h.menu);
    // Dates to the millisecond the file keeps.
    for (double t : {h.tdcreate, h.tdupdate, h.tdindwg, h.tdusrtimer}) d("date_ms", std::round(t * 86400000.0));
    for (const SpaceVars* s : {&h.model, &h.paper}) {
        d("insbase", s->insbase)("extmin", s->extmin)("extmax", s->extmax)("limmin", s->limmin)("limmax", s->limmax);
        d("elevation", s->elevation)("ucsorg", s->ucsorg)("ucsxdir", s->ucsxdir)("ucsydir", s->ucsydir);
    }
    d.dims(h.dim);
    for (Handle x : {h.block_control, h.layer_control, h.style_control, h.ltype_control, h.view_control, h.ucs_control,
                     h.vport_control, h.appid_control, h.dimstyle_control, h.vx_control, h.clayer, h.textstyle,
                     h.celtype, h.dimstyle, h.cmlstyle, h.dict_group, h.dict_mlinestyle, h.dict_named, h.model_space,
                     h.paper_space, h.ltype_bylayer, h.ltype_byblock, h.ltype_continuous})
        d("handle", x);
    if (v >= kit::Version::AC1015) {
        d("psvpscale", h.psvpscale)("hyperlinkbase", h.hyperlinkbase)("stylesheet", h.stylesheet);
        d("celweight", h.celweight)("endcaps", h.endcaps)("joinstyle", h.joinstyle)("insunits", h.insunits);
        d("cepsntype", h.cepsntype)("cpsnid", h.cpsnid)("lwdisplay", h.lwdisplay)("xedit", h.xedit)("extnames", h.extnames);
        d("pstylemode", h.pstylemode)("olestartup", h.olestartup);
        d("fingerprintguid", h.fingerprintguid)("versionguid", h.versionguid);
        d("dict_layout", h.dict_layout)("dict_plotsettings", h.dict_plotsettings)("dict_plotstyles", h.dict_plotstyles);
    }
    if (v >= kit::Version::AC1018) {
        d("sortents", h.sortents)("indexctl", h.indexctl)("hidetext", h.hidetext)("xclipframe", h.xclipframe);
        d("dimassoc", h.dimassoc)("halogap", h.halogap)("obscolor", h.obscolor);
        d("intersectioncolor", h.intersectioncolor)("obsltype", h.obsltype);
        d("intersectiondisplay", h.intersectiondisplay)("projectname", h.projectname);
    }
    if (v >= kit::Version::AC1021) {
        d("cameradisplay", h.cameradisplay)("realworldscale", h.realworldscale)("lenslength", h.lenslength);
        d("cameraheight", h.cameraheight)("stepspersec", h.stepspersec)("stepsize", h.stepsize);
        d("dwfprec3d", h.dwfprec3d)("psolwidth", h.psolwidth)("psolheight", h.psolheight)("loftang1", h.loftang1);
        d("loftang2", h.loftang2)("loftmag1", h.loftmag1)("loftmag2", h.loftmag2)("latitude", h.latitude);
        d("longitude", h.longitude)("northdirection", h.northdirection);
        d("shadowplanelocation", h.shadowplanelocation)("loftparam", h.loftparam)("loftnormals", h.loftnormals);
        d("timezone", h.timezone)("lightglyphdisplay", h.lightglyphdisplay);
        d("tilemodelightsynch", h.tilemodelightsynch)("solidhist", h.solidhist)("showhist", h.showhist);
        d("dwfframe", h.dwfframe)("dgnframe", h.dgnframe)("interferecolor", h.interferecolor)("cshadow", h.cshadow);
    }
    return d.str();
}

// The dimension variables a version's file keeps; the others as a new model has them.
DimVars stored_dims(DimVars d, kit::Version v) {
    const DimVars fresh;
    if (v < kit::Version::AC1015) {
        d.dimazin = fresh.dimazin;
        d.dimaltrnd = fresh.dimaltrnd;
        d.dimadec = fresh.dimadec;
        d.dimfrac = fresh.dimfrac;
        d.dimlunit = fresh.dimlunit;
        d.dimdsep = fresh.dimdsep;
        d.dimtmove = fresh.dimtmove;
        d.dimatfit = fresh.dimatfit;
        d.dimlwd = fresh.dimlwd;
        d.dimlwe = fresh.dimlwe;
    } else {
        d.dimfit = fresh.dimfit;
        d.dimunit = fresh.dimunit;
        d.dimblk = d.dimblk1 = d.dimblk2 = "";
    }
    if (v < kit::Version::AC1021) {
        d.dimfxl = fresh.dimfxl;
        d.dimjogang = fresh.dimjogang;
        d.dimtfill = fresh.dimtfill;
        d.dimtfillclr = fresh.dimtfillclr;
        d.dimarcsym = fresh.dimarcsym;
        d.dimfxlon = fresh.dimfxlon;
    }
    if (v < kit::Version::AC1024) {
        d.dimtxtdirection = fresh.dimtxtdirection;
        d.dimaltmzf = fresh.dimaltmzf;
        d.dimaltmzs = fresh.dimaltmzs;
        d.dimmzf = fresh.dimmzf;
        d.dimmzs = fresh.dimmzs;
    }
    return d;
}

// What a file of the version keeps of a model: before R2004 no true colours, before R2000 no
// lineweights, plot styles, layouts of block records or lists of block references; from R2004
// no table of viewport entity headers in the header; before R2007 no insert units, explodable
// or scaling of block records.
Drawing as_stored(Drawing d, kit::Version v) {
    d.header.dim = stored_dims(d.header.dim, v);
    if (v >= kit::Version::AC1018) d.header.vx_control = 0;
    for (auto& o : d.objects) {
        visit_object(
            [&](auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (requires { x.c.rgb; }) {
                    if (v < kit::Version::AC1018) x.c.rgb = kNoTrueColor;
                    if (v < kit::Version::AC1015) x.c.lineweight = EntityCommon{}.lineweight;
                }
                if constexpr (std::is_same_v<T, Layer>) {
                    if (v < kit::Version::AC1018) x.rgb = kNoTrueColor;
                    if (v < kit::Version::AC1015) {
                        x.lineweight = Layer{}.lineweight;
                        x.plotstyle = 0;
                        x.plotted = true;
                    }
                }
                if constexpr (std::is_same_v<T, Vport>) {
                    // The file holds the view's width, from which the aspect comes back.
                    if (x.height != 0) x.aspect = x.height * x.aspect / x.height;
                }
                if constexpr (std::is_same_v<T, BlockRecord>) {
                    if (v < kit::Version::AC1021) {
                        x.insert_units = BlockRecord{}.insert_units;
                        x.explodable = BlockRecord{}.explodable;
                        x.scaling = BlockRecord{}.scaling;
                    }
                    if (v < kit::Version::AC1015) {
                        x.inserts.clear();
                        x.layout = 0;
                    }
                }
                if constexpr (std::is_same_v<T, Dictionary>) {
                    if (v < kit::Version::AC1015) x.cloning = Dictionary{}.cloning;
                }
                if constexpr (std::is_same_v<T, DimStyle>) x.vars = stored_dims(x.vars, v);
            },
            o);
    }
    return d;
}

void expect_same(const Drawing& model, const Drawing& read, kit::Version v) {
    const Drawing written = as_stored(model, v);
    EXPECT_EQ(describe(written.header, v), describe(read.header, v));
    ASSERT_EQ(written.objects.size(), read.objects.size());
    for (std::size_t i = 0; i < written.objects.size(); ++i)
        EXPECT_EQ(describe(written.objects[i]), describe(read.objects[i])) << "object " << i;
}

// When LINNET_DWG_CORPUS names a folder, every file these tests read is left there too, as seeds
// for the fuzz target.
void add_to_seed_corpus(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const char* dir = std::getenv("LINNET_DWG_CORPUS");
    if (!dir) return;
    std::ofstream(fs::path(dir) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DwgReader, EveryDrawingOfTheTestsReadsBackAsWritten) {
    for (kit::Version v : written_versions()) {
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(kit::version_name(v)) + " " + f.name);
            const auto db = f.make();
            const Drawing written = from_database(*db, v);
            const auto bytes = write_dwg(written, v);
            add_to_seed_corpus(bytes, std::string(f.name) + "_" + kit::version_name(v) + ".dwg");
            const DwgFile file = read_drawing(bytes);
            EXPECT_EQ(file.version, v);
            EXPECT_EQ(file.report.objects_skipped, 0);
            expect_same(written, file.drawing, v);
        }
    }
}

// A drawing too large for one window of the encoder and for one page of each window: 3,000
// polylines of 40 to 260 vertices (every seventh with bulges, every other closed) on 300
// true-colour layers.
std::unique_ptr<kit::Database> many_windows() {
    auto db = std::make_unique<kit::Database>();
    std::vector<kit::Handle> layers;
    for (int i = 0; i < 300; ++i)
        layers.push_back(db->add_layer("Colour " + std::to_string(i),
                                       kit::Color::from_rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(7 * i), 90)));
    for (int p = 0; p < 3000; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layers[static_cast<std::size_t>(p * 7) % layers.size()];
        const int n = 40 + (p * 37) % 221;
        for (int v = 0; v < n; ++v)
            pl->vertices.push_back({p * 0.731 + v / 7.0, v * 0.377 + p / 3.0, p % 7 == 0 ? 0.25 * (v % 3) : 0.0});
        pl->set_closed(p % 2 == 0);
        db->add_entity(std::move(pl));
    }
    db->zoom_extents(1.02);
    return db;
}

// The objects are encoded and their pages compressed a window at a time, straight from the
// database: every object comes back strictly as its model, in every version, and the file is the
// one the model copied out of the database gives.
TEST(DwgReader, ADrawingOfManyWindowsReadsBackStrictlyAsItsModel) {
    const auto db = many_windows();
    for (const kit::Version kv : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021,
                                  kit::Version::AC1024, kit::Version::AC1027}) {
        const kit::Version v = kv;
        SCOPED_TRACE(kit::version_name(v));
        const Drawing model = from_database(*db, v);
        const auto bytes = database_bytes(*db, kv);
        EXPECT_TRUE(bytes == write_dwg(model, v)) << "the model's file differs from the database's";
        DwgReadOptions strict;
        strict.strict = true;
        const DwgFile file = read_drawing(bytes, strict);
        EXPECT_EQ(file.report.objects_skipped, 0);
        expect_same(model, file.drawing, v);
    }
}

TEST(DwgReader, EveryDrawingOfTheTestsReadsIntoADatabaseHoldingTheFile) {
    for (kit::Version v : written_versions()) {
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(kit::version_name(v)) + " " + f.name);
            const auto db = f.make();
            const auto bytes = write_dwg(from_database(*db, v), v);
            DwgReadReport report;
            const auto back = kit::dwg::read(bytes, &report);
            EXPECT_EQ(report.objects_skipped, 0);
            // The database holds the file's drawing, handles and all: it writes it again. (It adds
            // what a new drawing of later versions holds, above the file's handles.) The writer's
            // own table of viewport entity headers takes the next free handle, so it is left out.
            auto without_vx = [](Drawing d) {
                std::erase_if(d.objects, [](const Object& o) {
                    const auto* t = std::get_if<TableControl>(&o);
                    return t && t->kind == ControlKind::Vx;
                });
                d.header.vx_control = 0;
                return d;
            };
            expect_same(without_vx(from_database(*back, v)), without_vx(read_drawing(bytes).drawing), v);
        }
    }
}

// Every drawing of the tests, saved as a DWG file of every version the kit writes, reads back
// into a database equal to the one saved, in the objects the file carries: the DWG writer keeps
// those of R2004 in the files of later versions (the materials that later versions add are made
// anew by the reader); the header variables of each version are compared above.
TEST(DwgReader, EveryDrawingReadsBackIntoTheDatabaseSaved) {
    for (kit::Version version : kit::kAllVersions) {
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(kit::version_name(version)) + " " + f.name);
            const auto db = f.make();
            db->set_version(version);
            const auto back = kit::dwg::read(database_bytes(*db, version));
            EXPECT_EQ(back->version(), version);
            const kit::Version carried = std::min(version, kit::Version::AC1018);
            EXPECT_EQ(kit_test::first_difference(*db, *back, carried), "");
        }
    }
}

// Layer names beyond ASCII come back as the UTF-8 they were, from the UTF-16 of R2007 on and
// from the code page and its escapes before.
// A drawing's file holds GUIDs of the random-number form, made from the drawing, so that saving
// it again gives the same ones, and another drawing other ones.
TEST(DwgReader, TheHeadersGuidsAreTheDrawingsOwn) {
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    for (kit::Version v : {kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1027}) {
        SCOPED_TRACE(kit::version_name(v));
        const auto db = hatch_and_blocks();
        const HeaderVars h = read_drawing(write_dwg(from_database(*db, v), v)).drawing.header;
        EXPECT_TRUE(std::regex_match(h.fingerprintguid, form)) << h.fingerprintguid;
        EXPECT_TRUE(std::regex_match(h.versionguid, form)) << h.versionguid;
        EXPECT_NE(h.fingerprintguid, h.versionguid);
        EXPECT_EQ(from_database(*db, v).header.versionguid, h.versionguid);
        auto other = hatch_and_blocks();
        other->header().set("$TDUPDATE", h.tdupdate + 1.0);
        EXPECT_NE(from_database(*other, v).header.versionguid, h.versionguid);
    }
}

TEST(DwgReader, NonAsciiLayerNamesComeBackInEveryVersion) {
    for (kit::Version version : kit::kAllVersions) {
        SCOPED_TRACE(kit::version_name(version));
        kit::Database db;
        for (const auto& n : kit_test::non_ascii_layer_names()) db.add_layer(n.written, kit::Color::from_index(3));
        const auto bytes = database_bytes(db, version);
        add_to_seed_corpus(bytes, std::string("layer_names_") + kit::version_name(version) + ".dwg");
        const auto read = kit::dwg::read(bytes);
        for (const auto& n : kit_test::non_ascii_layer_names()) {
            const kit::Handle h = read->find_record(kit::TableKind::Layer, n.read);
            ASSERT_NE(h, 0u) << n.read;
            EXPECT_EQ(read->at<kit::LayerRecord>(h).name, n.read);
        }
    }
}

// Fields the database leaves at their defaults get values of their own here, so that two fields
// read in each other's place, or one not read at all, show.
TEST(DwgReader, DistinctValuesInEveryFieldComeBack) {
    for (kit::Version v : written_versions()) {
        SCOPED_TRACE(kit::version_name(v));
        const auto db = hatch_and_blocks();
        Drawing d = from_database(*db, v);
        HeaderVars& h = d.header;
        std::int16_t n = 3;
        for (std::int16_t* s : {&h.proxygraphics, &h.treedepth, &h.lunits, &h.luprec, &h.aunits, &h.auprec, &h.attmode,
                                &h.pdmode, &h.useri1, &h.splinesegs, &h.surfu, &h.surfv, &h.surftype, &h.surftab1,
                                &h.surftab2, &h.splinetype, &h.shadedge, &h.shadedif, &h.unitmode, &h.maxactvp,
                                &h.cmljust, &h.cecolor, &h.insunits, &h.sortents, &h.indexctl, &h.hidetext,
                                &h.xclipframe, &h.dimassoc, &h.halogap, &h.obscolor, &h.intersectioncolor, &h.obsltype,
                                &h.intersectiondisplay, &h.dim.dimaltd, &h.dim.dimzin, &h.dim.dimtolj, &h.dim.dimjust,
                                &h.dim.dimtzin, &h.dim.dimtad, &h.dim.dimdec, &h.dim.dimtdec, &h.dim.dimlunit,
                                &h.dim.dimtfill, &h.dim.dimtfillclr, &h.dim.dimarcsym, &h.loftparam, &h.loftnormals,
                                &h.timezone, &h.lightglyphdisplay, &h.tilemodelightsynch, &h.solidhist, &h.showhist,
                                &h.dwfframe, &h.dgnframe, &h.interferecolor, &h.cshadow})
            *s = n++;
        double r = 0.5;
        for (double* x : {&h.ltscale, &h.textsize, &h.tracewid, &h.sketchinc, &h.filletrad, &h.thickness, &h.angbase,
                          &h.pdsize, &h.plinewid, &h.userr1, &h.chamfera, &h.chamferb, &h.cmlscale, &h.celtscale,
                          &h.psvpscale, &h.model.elevation, &h.paper.elevation, &h.model.extmin.z, &h.paper.limmax.y,
                          &h.dim.dimscale, &h.dim.dimasz, &h.dim.dimgap, &h.dim.dimtfac, &h.dim.dimaltrnd,
                          &h.dim.dimfxl, &h.dim.dimjogang, &h.dim.dimaltmzf, &h.dim.dimmzf, &h.lenslength,
                          &h.cameraheight, &h.stepspersec, &h.stepsize, &h.dwfprec3d, &h.psolwidth, &h.psolheight,
                          &h.loftang1, &h.loftang2, &h.loftmag1, &h.loftmag2, &h.latitude, &h.longitude,
                          &h.northdirection, &h.shadowplanelocation})
            *x = r += 1.25;
        int k = 0;
        for (bool* b : {&h.plinegen, &h.orthomode, &h.regenmode, &h.fillmode, &h.qtextmode, &h.psltscale, &h.limcheck,
                        &h.usrtimer, &h.skpoly, &h.angdir, &h.splframe, &h.mirrtext, &h.worldview, &h.tilemode,
                        &h.plimcheck, &h.visretain, &h.dispsilh, &h.lwdisplay, &h.xedit, &h.extnames, &h.pstylemode,
                        &h.olestartup, &h.dim.dimtol, &h.dim.dimse2, &h.dim.dimsd1, &h.dim.dimupt, &h.cameradisplay,
                        &h.realworldscale, &h.dim.dimfxlon, &h.dim.dimtxtdirection})
            *b = (k++ % 3) != 1;
        h.celweight = 211;
        h.endcaps = 2;
        h.joinstyle = 3;
        h.tdcreate = 2459000.25;
        h.tdupdate = 2459001.5;
        h.tdindwg = 0.125;
        h.tdusrtimer = 3.75;
        h.menu = "acad";
        h.hyperlinkbase = "http://example.org/";
        h.projectname = "P1";
        h.dim.dimpost = "<> mm";
        h.dim.dimaltmzs = "alt mm";
        h.dim.dimmzs = "cm";
        // Objects: reactors and an extension dictionary, a layer's flags, entity colours and
        // lineweights, a three-dimensional line.
        Handle dict = 0;
        for (auto& o : d.objects)
            if (auto* di = std::get_if<Dictionary>(&o)) dict = di->c.handle;
        for (auto& o : d.objects) {
            if (auto* l = std::get_if<Layer>(&o); l && l->e.name == "Layer1") {
                l->frozen = true;
                l->locked = true;
                l->plotted = false;
                l->off = true;
                l->lineweight = 50;
                l->e.c.reactors = {dict, dict + 0x10000};
                l->e.c.xdictionary = dict;
            }
            if (auto* l = std::get_if<Line>(&o)) {
                l->c.color = 5;
                l->c.lineweight = v >= kit::Version::AC1015 ? 18 : -1;
                l->c.xdictionary = dict;
                l->c.reactors = {1, 0x123456789};
                l->start.z = -2.5;
            }
            if (auto* s = object_if<TextStyle>(o)) {
                s->fixed_height = 2.5;
                s->oblique = 0.25;
                s->bigfont = "big";
            }
        }
        const auto bytes = write_dwg(d, v);
        add_to_seed_corpus(bytes, std::string("distinct_values_") + kit::version_name(v) + ".dwg");
        const DwgFile file = read_drawing(bytes);
        expect_same(d, file.drawing, v);
    }
}

std::vector<std::uint8_t> sample_file(kit::Version v) { return write_dwg(from_database(*traced_drawing(), v), v); }

void expect_file_error(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    try {
        (void)read_drawing(bytes);
        ADD_FAILURE() << what << ": read without an error";
    } catch (const kit::Error& e) {
        EXPECT_EQ(e.code(), kit::ErrorCode::FileError) << what;
        EXPECT_EQ(std::string(e.text()).rfind("DWG: ", 0), 0u) << e.text();
    }
}

TEST(DwgReader, TruncatedFilesGiveTheKitsError) {
    for (kit::Version v : written_versions()) {
        const auto bytes = sample_file(v);
        for (double part : {0.0, 0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
            auto cut = bytes;
            cut.resize(static_cast<std::size_t>(part * static_cast<double>(bytes.size())));
            expect_file_error(cut, std::string(kit::version_name(v)) + " cut at " + std::to_string(part));
        }
        auto cut = bytes;
        cut.pop_back();
        expect_file_error(cut, std::string(kit::version_name(v)) + " without its last byte");
    }
}

// A changed byte anywhere the checksums cover is found; the file is refused, never misread.
TEST(DwgReader, ChangedBytesGiveTheKitsError) {
    for (kit::Version v : written_versions()) {
        // The drawing once: it holds the time it was made.
        const Drawing written = from_database(*traced_drawing(), v);
        const auto bytes = write_dwg(written, v);
        // Every 97th byte past the file header: header variables, classes, objects, object map.
        for (std::size_t at = 0x100; at < bytes.size(); at += 97) {
            auto bad = bytes;
            bad[at] ^= 0x5A;
            try {
                const DwgFile f = read_drawing(bad);
                // Padding and the sections the reader does not need may change unseen; what it
                // read must then still be what was written.
                expect_same(written, f.drawing, v);
            } catch (const kit::Error& e) {
                EXPECT_EQ(e.code(), kit::ErrorCode::FileError) << at;
            }
        }
    }
}

// AC1021 keeps its file header and pages in interleaved Reed-Solomon codewords: as many damaged
// bytes as a codeword's parity can correct leave the drawing as written; more are refused.
TEST(DwgReader, DamagedBytesOfAnAC1021FileAreCorrectedOrRefused) {
    const Drawing written = from_database(*traced_drawing(), kit::Version::AC1021);
    const auto bytes = write_dwg(written, kit::Version::AC1021);
    const r2007_test::File layout = r2007_test::read_file(bytes);
    ASSERT_EQ(layout.error, "");
    // The objects' first page: where it lies, and over how many codewords its bytes interleave.
    std::size_t page_at = 0, page_blocks = 0;
    for (const auto& section : layout.sections) {
        if (section.name != "AcDb:AcDbObjects") continue;
        for (const auto& page : layout.pages)
            if (page.id == section.pages.at(0).id) page_at = static_cast<std::size_t>(page.offset);
        page_blocks = static_cast<std::size_t>(((section.pages.at(0).compressed + 7) / 8 * 8 + 250) / 251);
    }
    ASSERT_NE(page_at, 0u);
    struct Case {
        const char* what;
        std::size_t at, blocks;  // the interleaved codewords: byte j of codeword i at at + i + j * blocks
        std::size_t codewords, bytes_each;
        bool corrected;
    };
    const Case cases[] = {
        {"file header, 8 bytes in each codeword", 0x80, 3, 3, 8, true},
        {"file header, 12 bytes in one codeword", 0x80, 3, 1, 12, false},
        {"objects page, 2 bytes in each codeword", page_at, page_blocks, page_blocks, 2, true},
        {"objects page, 3 bytes in one codeword", page_at, page_blocks, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = bytes;
        for (std::size_t i = 0; i < c.codewords; ++i)
            for (std::size_t j = 0; j < c.bytes_each; ++j) bad[c.at + i + (3 * j + 1) * c.blocks] ^= 0xA5;
        if (c.corrected) {
            expect_same(written, read_drawing(bad).drawing, kit::Version::AC1021);
        } else {
            expect_file_error(bad, c.what);
        }
    }
}

TEST(DwgReader, WhatIsNotADrawingGivesAClearError) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"", "too short"},
        {"PK\x03\x04 not a drawing at all", "not a drawing"},
        {"AC1009 an old one", "version AC1009 (before R13) are not read"},
        {std::string("AC2.10") + std::string(20, '\0'), "version AC2.10 (before R13)"},
        {std::string("AC1.2") + std::string(20, '\0'), "version AC1.2 (before R13)"},
        {std::string("MC0.0") + std::string(20, '\0'), "version MC0.0 (before R13)"},
        {std::string("AC1012") + std::string(20, '\0'), "version AC1012 are not read"},
        {std::string("AC1032") + std::string(20, '\0'), "version AC1032 are not read"},
        {std::string("AC1015") + std::string(40, '\0'), "sections"},
        {std::string("AC1015") + std::string(15, '\0') + std::string("\x05\0\0\0", 4), "file header"},
        {std::string("AC1021") + std::string(0x400, '\0'), "file header"},
        {std::string("AC1021") + std::string(0x600, '\0'), "file header"},
        {std::string("AC1024") + std::string(0x200, '\0'), "file header"},
    };
    for (const Case& c : cases) {
        try {
            (void)read_drawing(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
            ADD_FAILURE() << c.text;
        } catch (const kit::Error& e) {
            EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
            EXPECT_NE(std::string(e.text()).find(c.text), std::string::npos) << e.text();
        }
    }
}

}  // namespace

namespace {

TEST(DwgReader, FilesAreReadFromDiskOrGiveTheKitsError) {
    const fs::path dir = fs::path(LINNET_BINARY_DIR) / "kit_dwg_read_files";
    fs::create_directories(dir);
    const fs::path p = dir / "traced.dwg";
    const auto bytes = write_dwg(from_database(*traced_drawing(), kit::Version::AC1015), kit::Version::AC1015);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto db = kit::dwg::read_file(p.string());
    EXPECT_EQ(db->entities(db->model_space()).size(), 10u);
    for (const fs::path& bad : {dir / "missing.dwg", dir}) {
        try {
            (void)kit::dwg::read_file(bad.string());
            ADD_FAILURE() << bad;
        } catch (const kit::Error& e) {
            EXPECT_EQ(e.code(), kit::ErrorCode::FileError) << bad;
        }
    }
}

}  // namespace

namespace {

// DWG files name every paper space "*Paper_Space" (in any case) and keep text styles of shape
// files without a name; the database numbers the paper spaces as a DXF file does and leaves the
// nameless records out.
TEST(DwgReader, PaperSpacesOfOneNameAndNamelessStylesMakeADatabase) {
    for (kit::Version v : written_versions()) {
        if (v < kit::Version::AC1015) continue;  // R14 has one paper space
        SCOPED_TRACE(kit::version_name(v));
        const auto source = traced_drawing();
        Drawing d = from_database(*source, v);
        Handle second = 0, style_control = d.header.style_control, nameless = 0;
        for (const auto& o : d.objects) nameless = std::max(nameless, handle_of(o) + 1);
        for (auto& o : d.objects) {
            if (auto* b = object_if<BlockRecord>(o); b && b->e.c.handle == source->standard().paper_space1) {
                EXPECT_EQ(b->e.name, "*Paper_Space");
                b->e.name = "*PAPER_SPACE";
                second = b->e.c.handle;
            }
            if (auto* t = std::get_if<TableControl>(&o); t && t->c.handle == style_control) t->entries.push_back(nameless);
        }
        ASSERT_NE(second, 0u);
        TextStyle shapes;
        shapes.e.c.handle = nameless;
        shapes.e.c.owner = style_control;
        shapes.e.name = "";
        d.objects.push_back(shapes);
        const auto db = kit::dwg::read(write_dwg(d, v));
        EXPECT_EQ(db->find_record(kit::TableKind::BlockRecord, "*Paper_Space0"), second);
        EXPECT_EQ(db->find_record(kit::TableKind::BlockRecord, "*Paper_Space"), d.header.paper_space);
        EXPECT_EQ(db->object(nameless), nullptr);
        EXPECT_EQ(db->table(kit::TableKind::TextStyle).records.size(), 1u);
    }
}

}  // namespace

// Drawings as other writers make them: cases the kit's writer does not make, made here from its
// files, changed where the case needs it.
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t get_le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where each object of an R14 or R2000 file starts, by handle: its object map, located by the
// file header's third section record.
std::map<Handle, std::size_t> object_offsets(const Bytes& file, kit::Version v) {
    std::size_t map_at = 0, map_size = 0;
    for (std::uint32_t i = 0; i < get_le32(file, 0x15); ++i) {
        const std::size_t at = 0x19 + 9 * std::size_t{i};
        if (file.at(at) == 2) {
            map_at = get_le32(file, at + 1);
            map_size = get_le32(file, at + 5);
        }
    }
    std::map<Handle, std::size_t> out;
    const std::span<const std::uint8_t> map(file.data() + map_at, map_size);
    for (std::size_t at = 0;;) {
        const std::size_t size = std::size_t{map[at]} << 8 | map[at + 1];
        if (size == 2) break;
        BitReader r(map, v, (at + 2) * 8, (at + size) * 8);
        Handle handle = 0;
        std::int64_t offset = 0;
        while (r.remaining() >= 8) {
            handle += r.mc();
            offset += r.signed_mc();
            out[handle] = static_cast<std::size_t>(offset);
        }
        at += size + 2;
    }
    return out;
}

// Rewrites the object of `handle` (a line or an arc) in an R14 or R2000 file: `edit` changes
// the bits of its data and handle stream and gives the new size of its data in bits. The object keeps its place; a
// shorter one leaves unused bytes after its checksum, which nothing reads.
void edit_object(Bytes& file, kit::Version v, Handle handle,
                 const std::function<std::uint32_t(std::vector<bool>& bits, std::uint32_t data_bits)>& edit) {
    const std::size_t offset = object_offsets(file, v).at(handle);
    BitReader frame(file, v, offset * 8);
    const std::uint32_t size = frame.ms();
    const std::size_t start = frame.position() / 8;
    std::vector<bool> bits;
    for (std::size_t i = 0; i < std::size_t{size} * 8; ++i) bits.push_back((file[start + i / 8] >> (7 - i % 8)) & 1);
    // The size of the data in bits: after the type from R2000, after the handle, the extended
    // data and the graphics flag before.
    BitReader d(file, v, start * 8, (start + size) * 8);
    (void)d.object_type();
    if (v < kit::Version::AC1015) {
        (void)d.h();
        EXPECT_EQ(d.bs(), 0u);
        EXPECT_FALSE(d.b());
    }
    const std::size_t size_at = d.position() - start * 8;
    const std::uint32_t data_bits = d.rl();
    // The handle stream holds references only (those of a line or an arc): the bits after its
    // last one pad the last byte, and go.
    BitReader handles(file, v, start * 8 + data_bits, (start + size) * 8);
    while (handles.remaining() >= 8) (void)handles.h();
    bits.resize(bits.size() - handles.remaining());
    const std::uint32_t new_bits = edit(bits, data_bits);
    for (int i = 0; i < 32; ++i) bits[size_at + static_cast<std::size_t>(i)] = (new_bits >> (8 * (i / 8) + 7 - i % 8)) & 1;
    BitWriter out(v);
    for (bool b : bits) out.write_b(b);
    out.align_byte();
    BitWriter head(v);
    head.write_ms(static_cast<std::uint32_t>(out.bytes().size()));
    Bytes object(head.bytes());
    object.insert(object.end(), out.bytes().begin(), out.bytes().end());
    const std::uint16_t crc = crc16(object, kCrc16SectionSeed);
    object.push_back(static_cast<std::uint8_t>(crc));
    object.push_back(static_cast<std::uint8_t>(crc >> 8));
    ASSERT_LE(object.size(), std::size_t{size} + (start - offset) + 2);
    std::copy(object.begin(), object.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Gives an object of a type below 256 another such type: until R2010 the type is a BS of a
// byte ("01" and the byte).
void set_type(std::vector<bool>& bits, std::uint16_t type) {
    ASSERT_FALSE(bits[0]);
    ASSERT_TRUE(bits[1]);
    for (int i = 0; i < 8; ++i) bits[2 + static_cast<std::size_t>(i)] = (type >> (7 - i)) & 1;
}

// A circle is read as a circle (an arc all the way round that stays a circle); an entity of a
// kind the kit does not model is counted by its kind and left out. (The files of R14 and R2000 are changed in place: an arc from angle 0 to
// 0 becomes a circle, a line a point.)
TEST(DwgReaderOtherWriters, CirclesReadAsCirclesAndOtherKindsAreCounted) {
    for (kit::Version v : {kit::Version::AC1014, kit::Version::AC1015}) {
        SCOPED_TRACE(kit::version_name(v));
        kit::Database db;
        auto arc = std::make_unique<kit::Arc>();
        arc->center = {3, -4, 0};
        arc->radius = 2.5;
        const Handle circle = db.add_entity(std::move(arc));
        Handle point = 0;
        for (double x : {1.0, 7.0}) {
            auto line = std::make_unique<kit::Line>();
            line->start = {x, 0, 0};
            line->end = {x, 9, 0};
            point = db.add_entity(std::move(line));  // the second becomes a point
        }
        db.zoom_extents(1.02);
        Bytes bytes = database_bytes(db, v);
        edit_object(bytes, v, circle, [](std::vector<bool>& bits, std::uint32_t data_bits) {
            set_type(bits, 18);
            // The data ends with the two angles, 0 each (BD "10").
            const std::vector<bool> angles(bits.begin() + data_bits - 4, bits.begin() + data_bits);
            EXPECT_EQ(angles, (std::vector<bool>{true, false, true, false}));
            bits.erase(bits.begin() + data_bits - 4, bits.begin() + data_bits);
            return data_bits - 4;
        });
        edit_object(bytes, v, point, [](std::vector<bool>& bits, std::uint32_t data_bits) {
            set_type(bits, 27);
            return data_bits;
        });
        // In R2000 (whose objects start as its entities do) an object of a kind the kit does not
        // model either: the groups' dictionary an XRECORD.
        std::map<std::string, int> skipped{{"POINT", 1}};
        if (v == kit::Version::AC1015) {
            edit_object(bytes, v, db.standard().group_dict, [](std::vector<bool>& bits, std::uint32_t data_bits) {
                set_type(bits, 79);
                return data_bits;
            });
            skipped["XRECORD"] = 1;
        }
        add_to_seed_corpus(bytes, std::string("circle_") + kit::version_name(v) + ".dwg");
        DwgReadOptions strict;
        strict.strict = true;
        const DwgFile file = read_drawing(bytes, strict);
        EXPECT_EQ(file.report.objects_skipped, static_cast<int>(skipped.size()));
        EXPECT_EQ(file.report.skipped_by_kind, skipped);
        // Of them, the entities: what a drawing shown or saved again lacks.
        EXPECT_EQ(file.report.skipped_entities_by_kind, (std::map<std::string, int>{{"POINT", 1}}));
        DwgReadReport report;
        const auto back = kit::dwg::read(bytes, &report);
        EXPECT_EQ(report.skipped_by_kind, file.report.skipped_by_kind);
        const auto ents = back->entities(back->model_space());
        ASSERT_EQ(ents.size(), 2u);
        const auto* whole = back->get<kit::Arc>(circle);
        ASSERT_NE(whole, nullptr);
        EXPECT_TRUE(whole->is_circle());
        EXPECT_EQ(whole->center.x, 3);
        EXPECT_EQ(whole->center.y, -4);
        EXPECT_EQ(whole->radius, 2.5);
        EXPECT_EQ(whole->start_angle, 0);
        EXPECT_EQ(whole->end_angle, 0);
        EXPECT_DOUBLE_EQ(whole->extents().max.x, 5.5);
        EXPECT_DOUBLE_EQ(whole->extents().min.y, -6.5);
        EXPECT_EQ(back->object(point), nullptr);
    }
}


// Files of other writers name anonymous blocks by their kind alone, several records alike (and
// may name model space as one): each record gets a name of its own, a number the file gives
// stays where it names one record, and every reference still places the block it placed.
TEST(DwgReaderOtherWriters, AnonymousBlocksOfOneNameGetNamesOfTheirOwn) {
    // Blocks told apart by their one line's start, each inserted once at a place of its own.
    kit::Database db;
    const char* const names[] = {"A1", "A2", "A3", "A4"};
    const char* const stored[] = {"*U", "*U", "*D", "*U2"};
    std::vector<Handle> blocks;
    for (int i = 0; i < 4; ++i) {
        const Handle b = db.add_block(names[i]);
        auto line = std::make_unique<kit::Line>();
        line->start = {10.0 * i, 0, 0};
        line->end = {10.0 * i + 1, 1, 0};
        db.add_entity(std::move(line), b);
        auto ref = std::make_unique<kit::BlockReference>();
        ref->block = b;
        ref->position = {0, 5.0 * i, 0};
        db.add_entity(std::move(ref));
        blocks.push_back(b);
    }
    db.zoom_extents(1.02);
    for (kit::Version v : written_versions()) {
        SCOPED_TRACE(kit::version_name(v));
        Drawing d = from_database(db, v);
        for (auto& o : d.objects) {
            auto* b = object_if<BlockRecord>(o);
            if (!b) continue;
            if (b->e.c.handle == d.header.model_space) b->e.name = "*U";
            for (int i = 0; i < 4; ++i)
                if (b->e.c.handle == blocks[i]) b->e.name = stored[i];
        }
        const Bytes bytes = write_dwg(d, v);
        add_to_seed_corpus(bytes, std::string("anonymous_blocks_") + kit::version_name(v) + ".dwg");
        const auto back = kit::dwg::read(bytes);
        EXPECT_EQ(back->at<kit::BlockRecord>(back->model_space()).name, "*Model_Space");
        std::set<std::string> seen;
        for (int i = 0; i < 4; ++i) {
            const std::string name = back->at<kit::BlockRecord>(blocks[i]).name;
            EXPECT_EQ(name.substr(0, 2), std::string(stored[i]).substr(0, 2)) << name;
            EXPECT_GT(name.size(), 2u) << name;
            EXPECT_TRUE(seen.insert(name).second) << name << " twice";
            EXPECT_EQ(back->find_record(kit::TableKind::BlockRecord, name), blocks[i]) << name;
        }
        EXPECT_EQ(back->at<kit::BlockRecord>(blocks[3]).name, "*U2");
        // Saved again as DXF, where references name their blocks, and read back: the same names,
        // each reference placing the line of its block.
        std::vector<std::unique_ptr<kit::Database>> copies;
        copies.push_back(kit::dwg::read(database_bytes(*back, v)));
        const fs::path dxf = fs::path(LINNET_BINARY_DIR) / "kit_dwg_read_files" / "anonymous.dxf";
        fs::create_directories(dxf.parent_path());
        kit::save(*back, dxf.string(), kit::FileType::Dxf, v);
        copies.push_back(kit::dxf::read_file(dxf.string()));
        for (const auto& copy : copies) {
            const auto refs = copy->entities(copy->model_space());
            ASSERT_EQ(refs.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                const auto* ref = dynamic_cast<const kit::BlockReference*>(refs[static_cast<std::size_t>(i)]);
                ASSERT_NE(ref, nullptr);
                EXPECT_EQ(ref->position.y, 5.0 * i);
                EXPECT_EQ(copy->at<kit::BlockRecord>(ref->block).name, back->at<kit::BlockRecord>(blocks[i]).name);
                const auto placed = copy->entities(ref->block);
                ASSERT_EQ(placed.size(), 1u);
                EXPECT_EQ(dynamic_cast<const kit::Line&>(*placed[0]).start.x, 10.0 * i);
            }
        }
    }
}

// The header variables a file of R2007 and later holds beyond those of R2004 reach the
// database, so that the drawing read and saved again keeps them.
TEST(DwgReaderOtherWriters, HeaderVariablesOfR2007AndLaterSurviveAReadAndASave) {
    const std::pair<const char*, kit::HeaderValue> values[] = {
        {"$CAMERADISPLAY", std::int16_t{1}}, {"$LENSLENGTH", 35.5},        {"$CAMERAHEIGHT", 2.25},
        {"$STEPSPERSEC", 4.5},               {"$STEPSIZE", 12.5},          {"$3DDWFPREC", 3.0},
        {"$PSOLWIDTH", 0.75},                {"$PSOLHEIGHT", 8.5},         {"$LOFTANG1", 0.5},
        {"$LOFTANG2", 1.25},                 {"$LOFTMAG1", 0.125},         {"$LOFTMAG2", 2.5},
        {"$LOFTPARAM", std::int16_t{5}},     {"$LOFTNORMALS", std::int16_t{2}},
        {"$LATITUDE", 48.8566},              {"$LONGITUDE", 2.3522},       {"$NORTHDIRECTION", 0.3},
        {"$TIMEZONE", std::int16_t{1000}},   {"$LIGHTGLYPHDISPLAY", std::int16_t{0}},
        {"$TILEMODELIGHTSYNCH", std::int16_t{0}}, {"$SOLIDHIST", std::int16_t{0}},
        {"$SHOWHIST", std::int16_t{2}},      {"$DWFFRAME", std::int16_t{1}}, {"$DGNFRAME", std::int16_t{2}},
        {"$REALWORLDSCALE", std::int16_t{0}}, {"$INTERFERECOLOR", std::int16_t{3}},
        {"$CSHADOW", std::int16_t{2}},       {"$SHADOWPLANELOCATION", -1.5},
    };
    for (kit::Version v : {kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027}) {
        SCOPED_TRACE(kit::version_name(v));
        auto db = hatch_and_blocks();
        for (const auto& [name, value] : values) db->header().set(name, value);
        const auto once = kit::dwg::read(database_bytes(*db, v));
        const auto twice = kit::dwg::read(database_bytes(*once, v));
        for (const auto& [name, value] : values) {
            ASSERT_NE(twice->header().find(name), nullptr) << name;
            EXPECT_TRUE(twice->header().find(name)->value == value) << name;
        }
    }
}

// Pages have no size limit of their own: a file whose page map lists a page of 1,328,128 bytes
// (a genuine drawing's preview, larger than a megabyte) reads. The page is added after the
// file's pages and listed last in a page map written anew at the end of the file.
Bytes with_large_page(Bytes file, std::uint32_t size) {
    std::size_t map_at = 0;
    (void)dwg_pages::page_map(file, &map_at);
    const auto map = dwg_pages::decompress(std::span(file).subspan(map_at + 20, get_le32(file, map_at + 8)),
                                           get_le32(file, map_at + 4));
    std::size_t end = 0x100;
    std::int32_t last = 0;
    for (std::size_t at = 0; at + 8 <= map.size();) {
        const auto number = static_cast<std::int32_t>(get_le32(map, at));
        end += get_le32(map, at + 4);
        last = std::max(last, number);
        at += number < 0 ? 24 : 8;
    }
    Bytes entries = map;
    entries.resize(map.size() + 8);
    put_le32(entries, map.size(), static_cast<std::uint32_t>(last + 1));
    put_le32(entries, map.size() + 4, size);
    file.resize(std::max(file.size(), end + size), 0);
    // The new page map: stored as it is (compression 1), with its checksum.
    const std::size_t new_map_at = file.size();
    Bytes header(20, 0);
    put_le32(header, 0, 0x41630E3B);
    put_le32(header, 4, static_cast<std::uint32_t>(entries.size()));
    put_le32(header, 8, static_cast<std::uint32_t>(entries.size()));
    put_le32(header, 12, 1);
    put_le32(header, 16, kit::dwg::page_checksum(kit::dwg::page_checksum(0, header), entries));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), entries.begin(), entries.end());
    // The file header's block names it, with its checksum, encrypted again.
    Bytes block = dwg_pages::header_block(file);
    put_le32(block, 0x54, static_cast<std::uint32_t>(new_map_at - 0x100));
    put_le32(block, 0x58, 0);
    put_le32(block, 0x68, 0);
    put_le32(block, 0x68, kit::dwg::crc32(block, 0));
    std::uint32_t seed = 1;
    for (std::size_t k = 0; k < block.size(); ++k) {
        seed = seed * 0x343FD + 0x269EC3;
        file[0x80 + k] = static_cast<std::uint8_t>(block[k] ^ (seed >> 16));
    }
    return file;
}

TEST(DwgReaderOtherWriters, APageLargerThanAMegabyteReads) {
    for (kit::Version v : {kit::Version::AC1018, kit::Version::AC1024, kit::Version::AC1027}) {
        SCOPED_TRACE(kit::version_name(v));
        const Drawing written = from_database(*traced_drawing(), v);
        const Bytes bytes = with_large_page(write_dwg(written, v), 1328128);
        DwgReadOptions strict;
        strict.strict = true;
        expect_same(written, read_drawing(bytes, strict).drawing, v);
    }
}

// The streams one record's fields are written into, and read back from as the reader reads an
// object's (texts in a stream of their own from R2007).
struct Streams {
    explicit Streams(kit::Version v) : version(v), data(v), strings(v), handles(v) {}
    WriteFields writer() { return WriteFields(data, version >= kit::Version::AC1021 ? strings : data, handles); }

    // Reads the record back with its description and checks that each stream ends with it.
    template <class R, class... Scope>
    R read(Scope&... scope) {
        BitReader d(data.bytes(), version, 0, data.bit_size());
        BitReader s(strings.bytes(), version, 0, strings.bit_size());
        BitReader h(handles.bytes(), version, 0, handles.bit_size());
        if (version >= kit::Version::AC1021) d.set_string_stream(&s);
        ReadFields io(d, h);
        R r;
        fields(io, r, scope...);
        EXPECT_EQ(d.remaining(), 0u) << "bits of the data left";
        EXPECT_EQ(s.remaining(), 0u) << "bits of the texts left";
        EXPECT_EQ(h.remaining(), 0u) << "bits of the references left";
        return r;
    }

    kit::Version version;
    BitWriter data, strings, handles;
};

// From R2010 a polyline may give each vertex an identifier (flag 0x400): the identifiers' count
// comes before the widths' count, the identifiers between the bulges and the widths. Before
// R2010 the flag brings no identifiers.
TEST(DwgReaderOtherWriters, PolylinesWithVertexIdentifiersReadInTheFilesOrder) {
    struct Case {
        kit::Version version;
        bool ids, widths;
    };
    const Case cases[] = {{kit::Version::AC1024, true, true},
                          {kit::Version::AC1027, true, true},
                          {kit::Version::AC1027, true, false},
                          {kit::Version::AC1024, false, true},
                          {kit::Version::AC1018, false, true}};
    const Point2 points[] = {{1.5, 2.5}, {4, 2.5}, {4, -7.25}};
    const double bulges[] = {0.5, 0, -0.25};
    for (const Case& c : cases) {
        const kit::Version v = c.version;
        SCOPED_TRACE(std::string(kit::version_name(v)) + (c.ids ? " with identifiers" : "") + (c.widths ? " with widths" : ""));
        ObjectScope scope;
        scope.model_space = 0x1F;
        scope.ltype_bylayer = 0x14;
        EntityCommon common;
        common.owner = 0x1F;
        common.layer = 0x10;
        common.ltype = 0x14;
        common.color = 3;
        Streams st(v);
        WriteFields w = st.writer();
        entity_fields(w, common, scope);
        BitWriter& d = st.data;
        // Closed, bulges, widths; the identifiers' flag with them, and in R2004, which has none.
        const bool id_flag = c.ids || v < kit::Version::AC1024;
        d.write_bs(static_cast<std::uint16_t>(0x200 | 0x10 | (c.widths ? 0x20 : 0) | (id_flag ? 0x400 : 0)));
        d.write_bl(3);
        d.write_bl(3);
        // Counts that differ, so that one taken for the other shows.
        if (c.ids) d.write_bl(3);
        if (c.widths) d.write_bl(2);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i == 0) {
                d.write_rd(points[i].x);
                d.write_rd(points[i].y);
            } else {
                d.write_dd(points[i].x, points[i - 1].x);
                d.write_dd(points[i].y, points[i - 1].y);
            }
        }
        for (double b : bulges) d.write_bd(b);
        if (c.ids)
            for (std::uint32_t id : {7u, 8u, 300000u}) d.write_bl(id);
        if (c.widths)
            for (int i = 0; i < 2; ++i) d.write_2bd(0.5 * i, 0.25);
        ObjectScope read_scope;
        read_scope.model_space = 0x1F;
        read_scope.ltype_bylayer = 0x14;
        const LwPolyline p = st.read<LwPolyline>(read_scope);
        ASSERT_EQ(p.points.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(p.points[i].x, points[i].x) << i;
            EXPECT_EQ(p.points[i].y, points[i].y) << i;
        }
        EXPECT_EQ(p.bulges, (std::vector<double>{0.5, 0, -0.25}));
        EXPECT_TRUE(p.closed);
        EXPECT_EQ(p.c.layer, 0x10u);
        EXPECT_EQ(p.c.owner, 0x1Fu);
    }
}

// A layer is off by bit 2 of its flags (from R2000), by a negative colour, or by both, as the
// kit's writer says it; its colour is the same either way.
TEST(DwgReaderOtherWriters, ALayerIsOffByItsFlagOrByANegativeColour) {
    struct Case {
        const char* what;
        bool off;              // as the writer writes it: flag and negative colour
        std::int16_t colour;   // the colour otherwise
        bool flag_only;        // bit 2 set by hand, the colour left positive
        bool read_off;
    };
    const Case cases[] = {{"both", true, 5, false, true},
                          {"the flag only", false, 5, true, true},
                          {"a negative colour only", false, -5, false, true},
                          {"neither", false, 5, false, false}};
    for (kit::Version v : {kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1024,
                           kit::Version::AC1027}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kit::version_name(v)) + ", " + c.what);
            Layer layer;
            layer.e.name = "Walls";
            layer.e.c.owner = 2;
            layer.off = c.off;
            layer.color = c.colour;
            layer.ltype = 0x15;
            layer.plotstyle = 0xF;
            // Where the flags start: after the entry's common part.
            std::size_t flags_at = 0;
            {
                Streams probe(v);
                WriteFields w = probe.writer();
                table_entry_fields(w, layer.e);
                flags_at = probe.data.bit_size();
            }
            Streams st(v);
            WriteFields w = st.writer();
            fields(w, layer);
            if (c.flag_only) {
                // The flags stand in a BS of sixteen bits ("00", then the low byte first): the
                // lineweight's code lies above the low byte.
                BitReader r(st.data.bytes(), v, flags_at);
                ASSERT_EQ(r.bb(), 0u);
                const std::uint8_t low = r.rc();
                ASSERT_EQ(low & 2, 0);
                st.data.patch_bits(flags_at + 2, low | 2u, 8);
            }
            const Layer back = st.read<Layer>();
            EXPECT_EQ(back.off, c.read_off);
            EXPECT_EQ(back.color, 5);
            EXPECT_EQ(back.e.name, "Walls");
        }
    }
}
}  // namespace
