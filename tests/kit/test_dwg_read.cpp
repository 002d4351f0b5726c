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
    void operator()(const Line& o) { entity(o.c)("start", o.start)("end", o.end); }
    void operator()(const Arc& o) {
        entity(o.c)("center", o.center)("radius", o.radius)("start_angle", o.start_angle)("end_angle", o.end_angle);
    }
    void operator()(const LwPolyline& o) {
        entity(o.c)("closed", o.closed)("const_width", o.const_width);
        for (const auto& p : o.points) (*this)("point", p);
        for (double b : o.bulges) (*this)("bulge", b);
    }
    void operator()(const Hatch& o) {
        entity(o.c);
        for (const auto& loop : o.loops) {
            out_ << "loop ";
            for (const auto& p : loop) (*this)("p", p);
        }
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
        {"AC1009 an old one", "version AC1009"},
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
