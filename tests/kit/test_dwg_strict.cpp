// The strict reading of DWG files: every object the kit models, and the header variables and
// classes sections, end exactly where their fields do, in the drawings the kit writes and in
// drawings of other writers; and what such files hold reads as they mean it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/dwg/read/read_objects.h"
#include "kit/dwg_fixtures.h"
#include "kit/error.h"
#include "kit/non_ascii_names.h"

namespace {

namespace fs = std::filesystem;
using namespace kit::dwg;

// The file read strictly; a file that does not read is a failure of the test, which goes on
// with the next (its drawing is then empty).
DwgFile read_strictly(const std::vector<std::uint8_t>& bytes) {
    DwgReadOptions options;
    options.strict = true;
    try {
        return read_drawing(bytes, options);
    } catch (const kit::Error& e) {
        ADD_FAILURE() << e.text();
        return {};
    }
}

// The kit's own files end their header's references in the padding of its last byte too.
DwgFile read_own_strictly(const std::vector<std::uint8_t>& bytes) {
    DwgFile file = read_strictly(bytes);
    EXPECT_LT(file.header_handle_bits_left, 8u);
    return file;
}

// What each handle of the header must name, by the kind of object.
enum class Want { Control, Layer, Style, Ltype, Dimstyle, MlineStyle, Dictionary, BlockRecord };

bool is(const Object& o, Want want, ControlKind control) {
    switch (want) {
    case Want::Control: {
        const auto* t = std::get_if<TableControl>(&o);
        return t && t->kind == control;
    }
    case Want::Layer: return std::holds_alternative<Layer>(o);
    case Want::Style: return holds<TextStyle>(o);
    case Want::Ltype: return holds<Ltype>(o);
    case Want::Dimstyle: return holds<DimStyle>(o);
    case Want::MlineStyle: return std::holds_alternative<MlineStyle>(o);
    case Want::Dictionary: return std::holds_alternative<Dictionary>(o);
    case Want::BlockRecord: return holds<BlockRecord>(o);
    }
    return false;
}

// Every handle of the header names an object of the kind it stands for (those a version does
// not have are null).
void expect_header_handles_typed(const DwgFile& file) {
    if (file.drawing.objects.empty()) return;  // not read: failed already
    std::map<Handle, const Object*> by_handle;
    for (const Object& o : file.drawing.objects) by_handle[handle_of(o)] = &o;
    const HeaderVars& h = file.drawing.header;
    struct Entry {
        const char* name;
        Handle handle;
        Want want;
        ControlKind control = ControlKind::Block;
    };
    std::vector<Entry> entries = {
        {"BLOCK_CONTROL", h.block_control, Want::Control, ControlKind::Block},
        {"LAYER_CONTROL", h.layer_control, Want::Control, ControlKind::Layer},
        {"STYLE_CONTROL", h.style_control, Want::Control, ControlKind::Style},
        {"LTYPE_CONTROL", h.ltype_control, Want::Control, ControlKind::Ltype},
        {"VIEW_CONTROL", h.view_control, Want::Control, ControlKind::View},
        {"UCS_CONTROL", h.ucs_control, Want::Control, ControlKind::Ucs},
        {"VPORT_CONTROL", h.vport_control, Want::Control, ControlKind::Vport},
        {"APPID_CONTROL", h.appid_control, Want::Control, ControlKind::Appid},
        {"DIMSTYLE_CONTROL", h.dimstyle_control, Want::Control, ControlKind::Dimstyle},
        {"CLAYER", h.clayer, Want::Layer},
        {"TEXTSTYLE", h.textstyle, Want::Style},
        {"CELTYPE", h.celtype, Want::Ltype},
        {"DIMSTYLE", h.dimstyle, Want::Dimstyle},
        {"CMLSTYLE", h.cmlstyle, Want::MlineStyle},
        {"DICTIONARY_GROUP", h.dict_group, Want::Dictionary},
        {"DICTIONARY_MLINESTYLE", h.dict_mlinestyle, Want::Dictionary},
        {"DICTIONARY_NAMED_OBJECTS", h.dict_named, Want::Dictionary},
        {"BLOCK_RECORD_PAPER_SPACE", h.paper_space, Want::BlockRecord},
        {"BLOCK_RECORD_MODEL_SPACE", h.model_space, Want::BlockRecord},
        {"LTYPE_BYLAYER", h.ltype_bylayer, Want::Ltype},
        {"LTYPE_BYBLOCK", h.ltype_byblock, Want::Ltype},
        {"LTYPE_CONTINUOUS", h.ltype_continuous, Want::Ltype},
    };
    if (file.version >= DwgVersion::R2000) {
        entries.push_back({"DICTIONARY_LAYOUTS", h.dict_layout, Want::Dictionary});
        entries.push_back({"DICTIONARY_PLOTSETTINGS", h.dict_plotsettings, Want::Dictionary});
        entries.push_back({"DICTIONARY_PLOTSTYLES", h.dict_plotstyles, Want::Dictionary});
    }
    // The table of viewport entity headers is one of R13 to R2000.
    if (file.version <= DwgVersion::R2000) {
        entries.push_back({"VX_CONTROL", h.vx_control, Want::Control, ControlKind::Vx});
    } else {
        EXPECT_EQ(h.vx_control, 0u);
    }
    for (const Entry& e : entries) {
        const auto it = by_handle.find(e.handle);
        ASSERT_NE(it, by_handle.end()) << e.name << " names handle " << std::hex << e.handle << ", no object read";
        EXPECT_TRUE(is(*it->second, e.want, e.control)) << e.name << " names an object of another kind";
    }
    if (h.cepsntype == 3) {
        // CPSNID: the plot style of new objects, a placeholder of the plot style dictionary.
        EXPECT_NE(h.cpsnid, 0u);
        EXPECT_EQ(by_handle.count(h.cpsnid), 1u) << "CPSNID";
    }
}

// Every drawing the DWG tests write, by the DWG model and through the database, in every
// version, reads strictly, with every header handle naming an object of its kind.
TEST(DwgStrictReading, EveryDrawingOfTheTestsEndsWhereItsFieldsDo) {
    for (DwgVersion v : kit_test::written_versions()) {
        for (const kit_test::Fixture& f : kit_test::kFixtures) {
            SCOPED_TRACE(std::string(version_string(v)) + " " + f.name);
            const auto db = f.make();
            const DwgFile file = read_own_strictly(write_dwg(from_database(*db, v), v));
            EXPECT_EQ(file.report.objects_skipped, 0);
            expect_header_handles_typed(file);
        }
    }
    for (kit::Version version : kit::kAllVersions) {
        SCOPED_TRACE(kit::version_name(version));
        kit::Database db;
        for (const auto& n : kit_test::non_ascii_layer_names()) db.add_layer(n.written, kit::Color::from_index(3));
        for (const kit_test::Fixture& f : kit_test::kFixtures) {
            SCOPED_TRACE(f.name);
            expect_header_handles_typed(read_own_strictly(database_bytes(*f.make(), version)));
        }
        expect_header_handles_typed(read_own_strictly(database_bytes(db, version)));
    }
}

// One encoded object with its object's bytes one longer (a zero byte more at the end of its
// handle stream) or one shorter (its last byte gone), the sizes of its frame made to agree.
std::vector<std::uint8_t> resized(const std::vector<std::uint8_t>& encoded, DwgVersion v, bool longer) {
    BitReader frame(encoded, v);
    const std::uint32_t size = frame.ms();
    const std::uint64_t handle_bits = v >= DwgVersion::R2010 ? frame.mc() : 0;
    const std::size_t start = frame.position() / 8;
    std::vector<std::uint8_t> body(encoded.begin() + static_cast<std::ptrdiff_t>(start),
                                   encoded.begin() + static_cast<std::ptrdiff_t>(start + size));
    if (longer)
        body.push_back(0);
    else
        body.pop_back();
    BitWriter out(v);
    out.write_ms(static_cast<std::uint32_t>(body.size()));
    if (v >= DwgVersion::R2010) out.write_mc(longer ? handle_bits + 8 : handle_bits - 8);
    out.write_bytes(body);
    out.write_rs(0);  // no checksum: the test reads without checking it
    return out.take();
}

// The strict reading names the object, its kind and the bits when an object holds more than
// its fields, or less; the lenient reading takes the longer one.
TEST(DwgStrictReading, BitsLeftOverOrMissingAreAnErrorNamingTheObject) {
    for (DwgVersion v : kit_test::written_versions()) {
        SCOPED_TRACE(version_string(v));
        Line line;
        line.c.handle = 0x2A;
        line.c.owner = 0x1F;
        line.c.layer = 0x10;
        line.end = {3, 4, 5};
        EncodeContext ectx;
        ectx.version = v;
        const auto encoded = encode_object(line, ectx);
        ObjectContext ctx;
        ctx.version = v;
        ctx.verify_checksums = false;
        for (bool longer : {true, false}) {
            const auto bytes = resized(encoded, v, longer);
            ctx.strict = false;
            if (longer) {
                EXPECT_NO_THROW(decode_object(bytes, 0, ctx));
            }
            ctx.strict = true;
            try {
                (void)decode_object(bytes, 0, ctx);
                ADD_FAILURE() << "read strictly without an error";
            } catch (const kit::Error& e) {
                const std::string text = e.text();
                EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
                EXPECT_NE(text.find("object 2A (LINE)"), std::string::npos) << text;
                const char* why = longer ? "bits of its handle stream left over" : "of its data)";
                EXPECT_NE(text.find(why), std::string::npos) << text;
            }
        }
        EXPECT_NO_THROW(decode_object(encoded, 0, ctx));
    }
}

// Each header variable of a small set of legal values, set to every one of them in a database
// (the others left as they are), saved in every version that holds the variable and read back
// strictly: the database read holds the value, and the file's header handles name objects of
// their kinds (CEPSNTYPE 3 with the plot style it names).
TEST(DwgStrictReading, EveryLegalValueOfTheHeadersChoicesComesBack) {
    struct Range {
        const char* name;
        std::vector<std::int16_t> values;
    };
    auto upto = [](int last) {
        std::vector<std::int16_t> v;
        for (int i = 0; i <= last; ++i) v.push_back(static_cast<std::int16_t>(i));
        return v;
    };
    const std::vector<Range> ranges = {
        {"$CEPSNTYPE", upto(3)},
        {"$ENDCAPS", upto(3)},
        {"$JOINSTYLE", upto(3)},
        {"$CELWEIGHT", {-3, -2, -1, 0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120,
                        140, 158, 200, 211}},
        {"$INSUNITS", upto(20)},
        {"$LWDISPLAY", upto(1)},
        {"$XEDIT", upto(1)},
        {"$EXTNAMES", upto(1)},
        {"$PSTYLEMODE", upto(1)},
        {"$OLESTARTUP", upto(1)},
        {"$SORTENTS", upto(127)},
        {"$INDEXCTL", upto(3)},
        {"$HIDETEXT", upto(1)},
        {"$XCLIPFRAME", upto(2)},
        {"$DIMASSOC", upto(2)},
        {"$HALOGAP", {0, 1, 50, 100}},
        {"$OBSLTYPE", upto(11)},
        {"$INTERSECTIONDISPLAY", upto(1)},
        {"$TILEMODE", upto(1)},
        {"$PLINEGEN", upto(1)},
        {"$LUNITS", {1, 2, 3, 4, 5}},
        {"$AUNITS", upto(4)},
        {"$PDMODE", {0, 1, 2, 3, 4, 32, 33, 34, 35, 36, 64, 96, 100}},
        {"$CMLJUST", upto(2)},
    };
    for (kit::Version version : kit::kAllVersions) {
        for (const Range& r : ranges) {
            const auto fresh = kit::HeaderVariables::new_imperial();
            const kit::HeaderVariable* var = fresh.find(r.name);
            ASSERT_NE(var, nullptr) << r.name;
            if (!var->carried_by(version)) continue;
            for (std::int16_t value : r.values) {
                SCOPED_TRACE(std::string(kit::version_name(version)) + " " + r.name + " " + std::to_string(value));
                auto db = kit_test::empty_drawing();
                db->header().set(r.name, value);
                const auto bytes = database_bytes(*db, version);
                const DwgFile file = read_own_strictly(bytes);
                expect_header_handles_typed(file);
                EXPECT_EQ(kit::dwg::read(bytes)->header().get_int16(r.name), value);
            }
        }
    }
}

// Reference drawings of other writers, when LINNET_DWG_REFERENCE names a folder of them (searched
// with its subfolders): each reads strictly, its layers read as on, its viewport's width over
// height as its aspect, its block records' insert units, explodable and scaling as stored, and
// every header handle names an object of its kind.
TEST(DwgStrictReading, ReferenceDrawingsReadStrictlyAndAsTheyMeanIt) {
    const char* dir = std::getenv("LINNET_DWG_REFERENCE");
    if (!dir || !fs::is_directory(dir)) GTEST_SKIP() << "LINNET_DWG_REFERENCE names no folder of drawings";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".dwg") continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ++files;
        const DwgFile file = read_strictly(bytes);
        if (file.drawing.objects.empty()) continue;
        expect_header_handles_typed(file);
        int layers = 0, vports = 0;
        for (const Object& o : file.drawing.objects) {
            if (const auto* l = std::get_if<Layer>(&o)) {
                ++layers;
                EXPECT_FALSE(l->off) << "layer " << l->e.name;
            }
            if (const auto* p = object_if<Vport>(o)) {
                ++vports;
                EXPECT_GT(p->aspect, 0.2) << "viewport " << p->e.name;
                EXPECT_LT(p->aspect, 5.0) << "viewport " << p->e.name;
            }
            if (const auto* b = object_if<BlockRecord>(o)) {
                EXPECT_EQ(b->insert_units, 0) << "block " << b->e.name;
                EXPECT_TRUE(b->explodable) << "block " << b->e.name;
                EXPECT_EQ(b->scaling, 0) << "block " << b->e.name;
            }
        }
        EXPECT_GT(layers, 0);
        EXPECT_GT(vports, 0);
    }
    EXPECT_GT(files, 0);
}

}  // namespace
