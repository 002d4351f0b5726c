// The header variables and the dimension style of a DWG file come from the database, so the DWG and
// the DXF of one database describe the same drawing: a variable changed in the database reaches
// both files, as independent readers find them (LibreDWG for DWG, ezdxf for DXF).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/save.h"
#include "kit/time_zone.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_dwg_header_vars_files";
  fs::create_directories(d);
  return d;
}

// Variables LibreDWG (as built for the web) reads but cannot hand out; JOINSTYLE, which it takes
// from other bits of the R2000 flag word than the format's documentation gives (bits 7-8); the
// dates, which it shows with the milliseconds as hundred-millionths of a day (and ezdxf renews on
// loading); and the maintenance version, which the DWG keeps in its file header.
const std::set<std::string> kNotComparable = {"TREEDEPTH",  "USERI1",    "CELWEIGHT", "JOINSTYLE",
                                              "TDCREATE",   "TDUCREATE", "TDUPDATE",  "TDUUPDATE",
                                              "TDINDWG",    "TDUSRTIMER", "ACADMAINTVER"};

// Variables the DXF names and the DWG points at (the arrow blocks, the UCSs, the dimension line
// types: LibreDWG reports the reference), that no DWG file holds (HANDLING), and that LibreDWG
// reads but does not hand out (USERI2-5 as USERI1, DIMLWD and DIMLWE): compared in the DXF only.
const std::set<std::string> kDxfOnly = {"DIMBLK",   "DIMBLK1",     "DIMBLK2",      "DIMLDRBLK",   "UCSNAME",
                                        "PUCSNAME", "UCSBASE",     "PUCSBASE",     "UCSORTHOREF", "PUCSORTHOREF",
                                        "DIMLTYPE", "DIMLTEX1",    "DIMLTEX2",     "HANDLING",    "USERI2",
                                        "USERI3",   "USERI4",      "USERI5",       "DIMLWD",      "DIMLWE"};

// What a reader reports for a value of the kit: the number or the point's coordinates, or the text.
readers::Value expected_of(const kit::HeaderValue& v) {
  readers::Value out;
  out.found = true;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>)
          out.text = x;
        else if constexpr (std::is_same_v<T, kit::Point2>)
          out.numbers = {x.x, x.y};
        else if constexpr (std::is_same_v<T, kit::Point3>)
          out.numbers = {x.x, x.y, x.z};
        else
          out.numbers = {static_cast<double>(x)};
      },
      v);
  return out;
}

std::string describe(const readers::Value& v) {
  if (!v.found) return "(none)";
  if (v.numbers.empty()) return "\"" + v.text + "\"";
  std::string s;
  for (double n : v.numbers) s += (s.empty() ? "" : ", ") + std::to_string(n);
  return "[" + s + "]";
}

bool same(const readers::Value& a, const readers::Value& b) {
  if (a.found != b.found || a.text != b.text || a.numbers.size() != b.numbers.size()) return false;
  for (std::size_t i = 0; i < a.numbers.size(); ++i)
    if (!(a.numbers[i] == b.numbers[i] || std::abs(a.numbers[i] - b.numbers[i]) <= 1e-12 * std::abs(b.numbers[i])))
      return false;
  return true;
}

// The database saved as DWG and as DXF of the version, and what each reader finds of the names.
struct Files {
  readers::Result dwg, dxf;
};

// The same of several databases, each saved under its own name, the files read by each reader in
// one run.
std::vector<Files> save_and_read_each(const std::vector<const kit::Database*>& dbs, kit::Version version,
                                      const std::string& stem, const std::vector<std::string>& names) {
  std::vector<std::string> dwgs, dxfs;
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    const std::string base = (temp_dir() / (stem + "_" + std::to_string(i) + "_" + kit::version_name(version))).string();
    kit::save(*dbs[i], base + ".dwg", kit::FileType::Dwg, version);
    kit::save(*dbs[i], base + ".dxf", kit::FileType::Dxf, version);
    dwgs.push_back(base + ".dwg");
    dxfs.push_back(base + ".dxf");
  }
  const auto from_dwg = readers::read_values_each(readers::Reader::Libredwg, dwgs, names);
  const auto from_dxf = readers::read_values_each(readers::Reader::Ezdxf, dxfs, names);
  // The strictest reader of the DWG structure still reads the whole file (from R2004 it reports
  // BAD_READ_OBJECTS for genuine files too, after reading them: that one is no fault).
  const auto strict = readers::read_each(readers::Reader::Libdxfrw, dwgs);
  std::vector<Files> files;
  for (std::size_t i = 0; i < dbs.size(); ++i) {
    SCOPED_TRACE(dwgs[i]);
    Files f{from_dwg[i], from_dxf[i]};
    for (const readers::Result* r : {&f.dwg, &f.dxf}) {
      EXPECT_TRUE(r->ran) << r->raw;
      EXPECT_TRUE(r->ok) << r->raw;
      for (const auto& e : r->errors) ADD_FAILURE() << r->reader << ": " << e;  // any error bit of LibreDWG
    }
    EXPECT_TRUE(strict[i].ran) << strict[i].raw.substr(0, 2000);
    for (const auto& e : strict[i].errors)
      if (version < kit::Version::AC1018 || e != "read: BAD_READ_OBJECTS") ADD_FAILURE() << "libdxfrw: " << e;
    files.push_back(std::move(f));
  }
  return files;
}

Files save_and_read(const kit::Database& db, kit::Version version, const std::string& stem,
                    const std::vector<std::string>& names) {
  return save_and_read_each({&db}, version, stem, names).front();
}

// Every header variable of the version that both readers report, by name without '$'.
std::vector<std::string> comparable_names(const kit::Database& db, kit::Version version) {
  std::vector<std::string> names;
  for (const auto& v : db.header().all()) {
    const std::string name = v.name.substr(1);
    if (v.carried_by(version) && !kNotComparable.count(name)) names.push_back(name);
  }
  return names;
}

// The DWG says what the DXF says for every variable, and both say what the database holds.
void expect_files_agree_with_the_database(const kit::Database& db, kit::Version version, const std::string& stem) {
  const auto names = comparable_names(db, version);
  const Files f = save_and_read(db, version, stem, names);
  for (const std::string& name : names) {
    const readers::Value want = expected_of(db.header().find("$" + name)->value);
    const readers::Value in_dwg = f.dwg.value(name), in_dxf = f.dxf.value(name);
    // From R2004 a colour is a method and a value (0xC0 by layer, 0xC3 and an index); LibreDWG
    // turns the value into an index by looking it up in the palette as an RGB, which gives no
    // index colour back, so CECOLOR is checked in the DXF only there.
    // INTERFERECOLOR, from R2007, is such a colour too. TIMEZONE is a signed long that LibreDWG
    // reports unsigned.
    readers::Value dwg_value = in_dwg;
    if (name == "TIMEZONE" && dwg_value.numbers.size() == 1 && dwg_value.numbers[0] >= 2147483648.0)
      dwg_value.numbers[0] -= 4294967296.0;
    if (!kDxfOnly.count(name) && ((name != "CECOLOR" && name != "INTERFERECOLOR") || version < kit::Version::AC1018)) {
      EXPECT_TRUE(same(dwg_value, want)) << name << ": DWG " << describe(in_dwg) << ", database " << describe(want);
    }
    EXPECT_TRUE(same(in_dxf, want)) << name << ": DXF " << describe(in_dxf) << ", database " << describe(want);
  }
}

class HeaderVarsInDwg : public ::testing::TestWithParam<kit::Version> {};

TEST_P(HeaderVarsInDwg, NewDrawingsSayInDwgWhatTheySayInDxf) {
  struct Case {
    const char* stem;
    kit::Measurement measurement;
  };
  for (const Case c : {Case{"new_imperial", kit::Measurement::Imperial}, Case{"new_metric", kit::Measurement::Metric}}) {
    SCOPED_TRACE(c.stem);
    kit::Database db(c.measurement);
    db.audit(true);
    db.zoom_extents(1.02);
    expect_files_agree_with_the_database(db, GetParam(), c.stem);
  }
}

TEST_P(HeaderVarsInDwg, ChangedVariablesReachTheDwgAsTheyReachTheDxf) {
  // Every kind of value the header section stores (flags, shorts, reals, texts, points of both
  // spaces, dimension variables, the R2000 flag word), each changed to a value of its own so that a
  // value written into a neighbour's place shows.
  const std::pair<const char*, kit::HeaderValue> changes[] = {
      {"$FILLMODE", std::int16_t{0}},       {"$REGENMODE", std::int16_t{0}},   {"$ORTHOMODE", std::int16_t{1}},
      {"$SPLFRAME", std::int16_t{1}},       {"$MIRRTEXT", std::int16_t{1}},    {"$PSLTSCALE", std::int16_t{0}},
      {"$VISRETAIN", std::int16_t{0}},      {"$QTEXTMODE", std::int16_t{1}},   {"$PDMODE", std::int16_t{3}},
      {"$LUNITS", std::int16_t{4}},         {"$LUPREC", std::int16_t{6}},      {"$AUPREC", std::int16_t{2}},
      {"$ATTMODE", std::int16_t{2}},        {"$SPLINESEGS", std::int16_t{12}}, {"$SURFTAB1", std::int16_t{9}},
      {"$SHADEDIF", std::int16_t{55}},      {"$MAXACTVP", std::int16_t{32}},   {"$CECOLOR", std::int16_t{3}},
      {"$LTSCALE", 2.5},                    {"$TEXTSIZE", 3.5},                {"$TRACEWID", 0.125},
      {"$SKETCHINC", 0.25},                 {"$FILLETRAD", 1.75},              {"$THICKNESS", 0.5},
      {"$ANGBASE", 0.375},                  {"$PDSIZE", 0.625},                {"$PLINEWID", 0.0625},
      {"$USERR1", 7.25},                    {"$CHAMFERA", 1.25},               {"$CHAMFERB", 1.5},
      {"$CMLSCALE", 2.0},                   {"$CELTSCALE", 0.75},              {"$ELEVATION", 2.0},
      {"$PELEVATION", 3.0},                 {"$MENU", std::string("custom")},
      {"$INSBASE", kit::Point3{1, 2, 3}},   {"$PINSBASE", kit::Point3{4, 5, 6}},
      {"$EXTMIN", kit::Point3{-1, -2, 0}},  {"$EXTMAX", kit::Point3{30, 20, 0}},
      {"$LIMMIN", kit::Point2{1, 1}},       {"$LIMMAX", kit::Point2{420, 297}},
      {"$PLIMMIN", kit::Point2{-1, -1}},    {"$PLIMMAX", kit::Point2{17, 11}},
      {"$UCSORG", kit::Point3{7, 8, 9}},    {"$PUCSORG", kit::Point3{1, 1, 0}},
      {"$DIMSCALE", 2.0},                   {"$DIMASZ", 0.25},                 {"$DIMEXO", 0.07},
      {"$DIMDLI", 0.5},                     {"$DIMEXE", 0.2},                  {"$DIMTXT", 0.3},
      {"$DIMCEN", 0.12},                    {"$DIMGAP", 0.05},                 {"$DIMTOH", std::int16_t{0}},
      {"$DIMTIH", std::int16_t{0}},         {"$DIMDEC", std::int16_t{2}},      {"$DIMLUNIT", std::int16_t{4}},
      {"$MEASUREMENT", std::int16_t{1}},    {"$INSUNITS", std::int16_t{4}},    {"$PSVPSCALE", 0.5},
      {"$HYPERLINKBASE", std::string("http://example.org/")},                  {"$STYLESHEET", std::string("mono.ctb")},
      {"$CEPSNTYPE", std::int16_t{1}},      {"$LWDISPLAY", std::int16_t{1}},   {"$XEDIT", std::int16_t{0}},
      {"$ENDCAPS", std::int16_t{1}},        {"$JOINSTYLE", std::int16_t{2}},   {"$EXTNAMES", std::int16_t{0}},
      {"$PSTYLEMODE", std::int16_t{0}},     {"$OLESTARTUP", std::int16_t{1}},
  };
  kit::Database db;
  for (const auto& [name, value] : changes) db.header().set(name, value);
  expect_files_agree_with_the_database(db, GetParam(), "changed");
}

// The reader's name of a field of the dimension style Standard, which R14 files spell in
// capitals.
std::string standard_style_in(kit::Version version) {
  return version == kit::Version::AC1014 ? "DIMSTYLE/STANDARD/" : "DIMSTYLE/Standard/";
}

TEST_P(HeaderVarsInDwg, TheStandardStylesOwnValuesReachTheDwgAsTheyReachTheDxf) {
  kit::Database db;
  auto& standard = db.at<kit::DimStyleRecord>(db.standard().dimstyle_standard);
  standard.dimscale = 1.5;
  standard.dimasz = 0.3;
  standard.dimexo = 0.08;
  standard.dimdli = 0.45;
  standard.dimexe = 0.22;
  standard.dimtxt = 0.25;
  standard.dimcen = 0.15;
  standard.dimtsz = 0.1;
  standard.dimgap = 0.04;
  standard.dimtih = 0;
  standard.dimtoh = 0;
  standard.dimzin = 8;
  standard.dimdec = 3;
  standard.dimlunit = 4;
  const std::pair<const char*, double> fields[] = {
      {"DIMSCALE", 1.5}, {"DIMASZ", 0.3},  {"DIMEXO", 0.08}, {"DIMDLI", 0.45}, {"DIMEXE", 0.22},
      {"DIMTXT", 0.25},  {"DIMCEN", 0.15}, {"DIMTSZ", 0.1},  {"DIMGAP", 0.04}, {"DIMTIH", 0},
      {"DIMTOH", 0},     {"DIMZIN", 8},    {"DIMDEC", 3},    {"DIMLUNIT", 4},
  };
  const kit::Version version = GetParam();
  const std::string style = standard_style_in(version);
  std::vector<std::string> names;
  for (const auto& [field, value] : fields)
    if (std::string(field) != "DIMLUNIT" || version >= kit::Version::AC1015)
      names.push_back(style + field);
  names.push_back("DIMASZ");  // the header's own, which the record leaves alone
  const Files f = save_and_read(db, version, "standard_style", names);
  for (const auto& [field, value] : fields) {
    const std::string name = style + field;
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    readers::Value want;
    want.found = true;
    want.numbers = {value};
    EXPECT_TRUE(same(f.dwg.value(name), want)) << name << ": DWG " << describe(f.dwg.value(name));
    EXPECT_TRUE(same(f.dxf.value(name), want)) << name << ": DXF " << describe(f.dxf.value(name));
  }
  EXPECT_TRUE(same(f.dwg.value("DIMASZ"), expected_of(db.header().find("$DIMASZ")->value)));
}

TEST_P(HeaderVarsInDwg, ANewDrawingsStandardStyleHoldsTheHeadersDimensionVariables) {
  // Every dimension variable LibreDWG reports, in the header and in the record: both are written by
  // the same run, so a field out of place in either shows as a difference.
  std::vector<std::string> fields = {
      "DIMTOL",  "DIMLIM",   "DIMTIH",  "DIMTOH",  "DIMSE1",  "DIMSE2",   "DIMALT",  "DIMTOFL", "DIMSAH",
      "DIMTIX",  "DIMSOXD",  "DIMALTD", "DIMZIN",  "DIMSD1",  "DIMSD2",   "DIMTOLJ", "DIMJUST", "DIMUPT",
      "DIMTZIN", "DIMALTZ",  "DIMALTTZ", "DIMTAD", "DIMAUNIT", "DIMDEC",  "DIMTDEC", "DIMALTU", "DIMALTTD",
      "DIMSCALE", "DIMASZ",  "DIMEXO",  "DIMDLI",  "DIMEXE",  "DIMRND",   "DIMDLE",  "DIMTP",   "DIMTM",
      "DIMTXT",  "DIMCEN",   "DIMTSZ",  "DIMALTF", "DIMLFAC", "DIMTVP",   "DIMTFAC", "DIMGAP",  "DIMPOST",
      "DIMAPOST", "DIMCLRD", "DIMCLRE", "DIMCLRT"};
  const kit::Version version = GetParam();
  if (version >= kit::Version::AC1015) {
    for (const char* f : {"DIMAZIN", "DIMALTRND", "DIMADEC", "DIMFRAC", "DIMLUNIT", "DIMDSEP", "DIMTMOVE", "DIMATFIT"})
      fields.push_back(f);
  } else {
    for (const char* f : {"DIMUNIT", "DIMFIT", "DIMBLK", "DIMBLK1", "DIMBLK2"}) fields.push_back(f);
  }
  const std::string style = standard_style_in(version);
  std::vector<std::string> names;
  for (const auto& f : fields) {
    names.push_back(f);
    names.push_back(style + f);
  }
  kit::Database db;
  const auto base = (temp_dir() / (std::string("dim_run_") + kit::version_name(version) + ".dwg")).string();
  kit::save(db, base, kit::FileType::Dwg, version);
  const auto r = readers::read_values(readers::Reader::Libredwg, base, names);
  ASSERT_TRUE(r.ran) << r.raw;
  EXPECT_TRUE(r.ok) << r.raw;
  for (const auto& f : fields) {
    const auto in_header = r.value(f), in_record = r.value(style + f);
    EXPECT_TRUE(in_header.found) << f;
    EXPECT_TRUE(same(in_header, in_record)) << f << ": header " << describe(in_header) << ", record "
                                            << describe(in_record);
  }
}

// Variables a genuine drawing holds away from a new drawing's values (the measurement and the
// dimension variables of a metric drawing, the arrow blocks, CHAMFERC and D, the further user variables, the orthographic
// UCS origins, R14's own ones), saved in both types of the version and read back by the kit: every
// variable of the version comes back as it was, and ezdxf finds the changed ones in the DXF.
TEST_P(HeaderVarsInDwg, VariablesOfOtherDrawingsComeBackFromBothTypes) {
  const kit::Version version = GetParam();
  const std::pair<const char*, kit::HeaderValue> changes[] = {
      {"$DIMZIN", std::int16_t{8}},        {"$DIMTZIN", std::int16_t{8}},      {"$DIMTAD", std::int16_t{1}},
      {"$DIMDSEP", std::int16_t{','}},     {"$DIMALTF", 0.0393701},            {"$DIMTDEC", std::int16_t{2}},
      {"$DIMTOFL", std::int16_t{1}},       {"$DIMTOLJ", std::int16_t{0}},      {"$DIMALTD", std::int16_t{4}},
      {"$DIMALTTD", std::int16_t{3}},      {"$DIMTIX", std::int16_t{1}},       {"$DIMTMOVE", std::int16_t{2}},
      {"$DIMBLK", std::string("_DOT")},    {"$DIMBLK1", std::string("_OPEN")}, {"$DIMLDRBLK", std::string("_DOT")},
      {"$DIMRND", 0.25},                   {"$DIMDLE", 0.125},                 {"$DIMTP", 0.01},
      {"$DIMTM", 0.02},                    {"$DIMTSZ", 0.05},                  {"$DIMTOL", std::int16_t{1}},
      {"$DIMSE1", std::int16_t{1}},        {"$DIMPOST", std::string("<> mm")}, {"$DIMALT", std::int16_t{1}},
      {"$DIMLFAC", 2.0},                   {"$DIMTVP", 0.5},                   {"$DIMSAH", std::int16_t{1}},
      {"$DIMCLRD", std::int16_t{1}},       {"$DIMCLRT", std::int16_t{5}},      {"$DIMTFAC", 0.75},
      {"$DIMJUST", std::int16_t{2}},       {"$DIMSD2", std::int16_t{1}},       {"$DIMALTZ", std::int16_t{4}},
      {"$DIMUPT", std::int16_t{1}},        {"$DIMALTU", std::int16_t{4}},      {"$DIMAUNIT", std::int16_t{1}},
      {"$DIMFIT", std::int16_t{1}},        {"$DIMUNIT", std::int16_t{6}},      {"$DIMADEC", std::int16_t{1}},
      {"$DIMALTRND", 0.5},                 {"$DIMAZIN", std::int16_t{2}},      {"$DIMATFIT", std::int16_t{1}},
      {"$DIMFRAC", std::int16_t{2}},       {"$DIMLWD", std::int16_t{25}},      {"$DIMLWE", std::int16_t{-1}},
      {"$DIMFXL", 2.5},                    {"$DIMFXLON", std::int16_t{1}},     {"$DIMJOGANG", 0.5},
      {"$DIMTFILL", std::int16_t{1}},      {"$DIMTFILLCLR", std::int16_t{3}},  {"$DIMARCSYM", std::int16_t{1}},
      {"$DIMTXTDIRECTION", std::int16_t{1}},
      {"$CHAMFERC", 2.0},                  {"$CHAMFERD", 0.7},                 {"$USERI2", std::int16_t{2}},
      {"$USERI5", std::int16_t{-5}},       {"$USERR3", 3.5},                   {"$USERR5", -5.5},
      {"$DIMASO", std::int16_t{0}},        {"$DIMSHO", std::int16_t{0}},       {"$UCSORTHOVIEW", std::int16_t{1}},
      {"$UCSORGTOP", kit::Point3{1, 2, 3}}, {"$PUCSORGBACK", kit::Point3{-4, 5, 6}},
      {"$DRAGMODE", std::int16_t{1}},      {"$OSMODE", std::int16_t{4133}},    {"$DELOBJ", std::int16_t{0}},
      {"$COORDS", std::int16_t{2}},        {"$ATTDIA", std::int16_t{1}},       {"$ATTREQ", std::int16_t{0}},
      {"$PICKSTYLE", std::int16_t{3}},     {"$MEASUREMENT", std::int16_t{1}},
      {"$XCLIPFRAME", std::int16_t{1}},  // of other group codes in other versions: one value
  };
  kit::Database db;
  db.header().fix_clock(2460311.123456789);  // a moment with milliseconds
  db.add_block("_DOT");
  db.add_block("_OPEN");
  std::vector<std::string> changed;
  for (const auto& [name, value] : changes) {
    const kit::HeaderVariable* var = db.header().find(name);
    ASSERT_NE(var, nullptr) << name;
    if (!var->carried_by(version)) continue;
    db.header().set(name, value);
    changed.push_back(std::string(name).substr(1));
  }
  ASSERT_GT(changed.size(), 40u);
  for (const kit::FileType type : {kit::FileType::Dwg, kit::FileType::Dxf}) {
    const bool dwg = type == kit::FileType::Dwg;
    SCOPED_TRACE(dwg ? "DWG" : "DXF");
    const std::string path =
        (temp_dir() / (std::string("other_") + kit::version_name(version) + (dwg ? ".dwg" : ".dxf"))).string();
    kit::save(db, path, type, version);
    const auto back = dwg ? kit::dwg::read_file(path) : kit::dxf::read_file(path);
    for (const kit::HeaderVariable& var : db.header().all()) {
      if (!var.carried_by(version)) continue;
      // An R14 file holds no universal dates; they come back from the local ones, the same moment.
      const kit::HeaderVariable* got = back->header().find(var.name);
      ASSERT_NE(got, nullptr) << var.name;
      const readers::Value want = expected_of(var.value), have = expected_of(got->value);
      // A date keeps its milliseconds; a DWG file holds no finer part of a day.
      const bool date = var.name.rfind("$TD", 0) == 0;
      if (date && dwg) {
        EXPECT_NEAR(have.numbers.at(0), want.numbers.at(0), 0.6 / 86400000.0) << var.name;
      } else {
        EXPECT_TRUE(same(have, want)) << var.name << ": read back " << describe(have) << ", saved " << describe(want);
      }
    }
    if (dwg) continue;
    const auto ezdxf = readers::read_values(readers::Reader::Ezdxf, path, changed);
    ASSERT_TRUE(ezdxf.ok) << ezdxf.raw;
    for (const std::string& name : changed) {
      const readers::Value want = expected_of(db.header().find("$" + name)->value);
      EXPECT_TRUE(same(ezdxf.value(name), want)) << name << ": ezdxf " << describe(ezdxf.value(name)) << ", saved "
                                                 << describe(want);
    }
  }
}

// The header names what genuine files name: from R2004 the DWG header points at the colour-book
// dictionary ACAD_COLOR, from R2007 the DXF names the current material (by layer), and the
// multiline style is STANDARD in R14 as genuine R14 files spell it.
TEST_P(HeaderVarsInDwg, TheHeaderNamesTheColourBooksTheMaterialAndTheMultilineStyle) {
  const kit::Version version = GetParam();
  kit::Database db;
  const std::string base = (temp_dir() / (std::string("names_") + kit::version_name(version))).string();
  kit::save(db, base + ".dwg", kit::FileType::Dwg, version);
  kit::save(db, base + ".dxf", kit::FileType::Dxf, version);
  std::ifstream in(base + ".dwg", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto file = kit::dwg::read_drawing(bytes);
  EXPECT_EQ(file.drawing.header.dict_colors, version >= kit::Version::AC1018 ? db.standard().color_dict : 0);
  const auto dxf = readers::read_values(readers::Reader::Ezdxf, base + ".dxf", {"CMLSTYLE", "CMATERIAL"});
  ASSERT_TRUE(dxf.ok) << dxf.raw;
  EXPECT_EQ(dxf.value("CMLSTYLE").text, version == kit::Version::AC1014 ? "STANDARD" : "Standard");
  if (version >= kit::Version::AC1021) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(db.standard().material_bylayer));
    EXPECT_EQ(dxf.value("CMATERIAL").text, hex) << dxf.raw;
  } else {
    EXPECT_FALSE(dxf.value("CMATERIAL").found) << dxf.raw;
  }
}

INSTANTIATE_TEST_SUITE_P(WrittenVersions, HeaderVarsInDwg,
                         ::testing::Values(kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                                           kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

// The low five bits of the R2000 flag word hold the current lineweight's code: 29 by layer, 30 by
// block, 31 the default, else the index among the standard lineweights (0.35 mm is the tenth).
// R14 files keep no current lineweight.
TEST(HeaderVarsInDwgR2000, CurrentLineweightIsWrittenByItsLineweightCode) {
  const std::pair<std::int16_t, int> cases[] = {{-1, 29}, {-2, 30}, {-3, 31}, {35, 9}};
  std::vector<std::unique_ptr<kit::Database>> dbs;
  std::vector<const kit::Database*> saved;
  for (const auto& [weight, code] : cases) {
    saved.push_back(dbs.emplace_back(std::make_unique<kit::Database>()).get());
    dbs.back()->header().set("$CELWEIGHT", weight);
  }
  const std::vector<Files> files = save_and_read_each(saved, kit::Version::AC1015, "celweight", {"FLAGS", "CELWEIGHT"});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [weight, code] = cases[i];
    SCOPED_TRACE(weight);
    const Files& f = files[i];
    const auto flags = f.dwg.value("FLAGS");
    ASSERT_EQ(flags.numbers.size(), 1u) << f.dwg.raw;
    EXPECT_EQ(static_cast<int>(flags.numbers[0]) & 0x1F, code);
    EXPECT_TRUE(same(f.dxf.value("CELWEIGHT"), expected_of(weight)));
  }
}

// Values a DWG file cannot store are refused with the kit's error, naming the variable, and no file
// is written.
TEST(HeaderVarsInDwgRefused, ValuesTheFormatCannotStore) {
  struct Case {
    const char* what;
    kit::Version version;
    void (*change)(kit::Database&);
    const char* named;  // in the message, or null
  };
  const Case cases[] = {
      // A DWG file holds the dates in universal time.
      {"negative creation date", kit::Version::AC1015, [](kit::Database& db) { db.header().set("$TDUCREATE", -1.0); },
       "TDCREATE"},
      {"creation date not a number", kit::Version::AC1014,
       [](kit::Database& db) { db.header().set("$TDUCREATE", std::nan("")); }, "TDCREATE"},
      {"update date beyond the day count", kit::Version::AC1015,
       [](kit::Database& db) { db.header().set("$TDUUPDATE", 5e9); }, "TDUPDATE"},
      {"infinite editing time", kit::Version::AC1014,
       [](kit::Database& db) { db.header().set("$TDINDWG", HUGE_VAL); }, "TDINDWG"},
      {"menu name longer than a DWG text", kit::Version::AC1015,
       [](kit::Database& db) { db.header().set("$MENU", std::string(70000, 'm')); }, nullptr},
      {"end caps beyond their two bits", kit::Version::AC1015,
       [](kit::Database& db) { db.header().set("$ENDCAPS", std::int16_t{4}); }, "ENDCAPS"},
      {"zero suppression beyond the byte R14 keeps it in", kit::Version::AC1014,
       [](kit::Database& db) { db.at<kit::DimStyleRecord>(db.standard().dimstyle_standard).dimzin = 300; }, "DIMZIN"},
      {"decimal places beyond a short", kit::Version::AC1015,
       [](kit::Database& db) { db.at<kit::DimStyleRecord>(db.standard().dimstyle_standard).dimdec = 70000; },
       "DIMDEC"},
  };
  const fs::path dir = temp_dir() / "refused";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::Database db;
    c.change(db);
    const fs::path p = dir / "refused.dwg";
    try {
      kit::save(db, p.string(), kit::FileType::Dwg, c.version);
      ADD_FAILURE() << "no error";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::InvalidArgument) << e.what();
      if (c.named) {
        EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "a file was left behind";
  }
  // What the R14 file does not store is not refused there.
  kit::Database db;
  db.header().set("$ENDCAPS", std::int16_t{4});
  EXPECT_NO_THROW(kit::save(db, (temp_dir() / "endcaps.dwg").string(), kit::FileType::Dwg, kit::Version::AC1014));
}

// ---- Dates and GUIDs as other programs read them

// A date as LibreDWG hands it out: the days, and the milliseconds as hundred-millionths of a day.
std::int64_t libredwg_milliseconds(const readers::Value& v) {
  if (v.numbers.size() != 1) return -1;
  const double days = std::floor(v.numbers[0]);
  return static_cast<std::int64_t>(days) * 86400000 + std::llround((v.numbers[0] - days) * 1e8);
}

std::int64_t milliseconds_of(double julian) { return std::llround(julian * 86400000.0); }

// The calendar date and time of the moment `t`, in local or universal time.
std::string calendar(std::time_t t, bool local) {
  std::tm tm{};
  if (local)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// A drawing made with its clock fixed at 2026-12-16 10:30:00 universal time, three hours east of
// Greenwich: ezdxf reads that moment in the DXF's dates (the local one alone in R14), LibreDWG in
// the DWG's universal date, and the kit's readers give back both dates of the moment from either
// file, the local one in the zone of the reading machine.
TEST(HeaderDates, OtherReadersFindTheMomentOfAFixedClock) {
  kit_test::ZoneForTheTest zone;
  zone.set("MSK-3");
  constexpr double kUniversal = 2461391.4375, kLocal = kUniversal + 3.0 / 24;
  kit::Database db;
  db.header().fix_clock(kUniversal, 3.0 / 24);
  // Every version saved, then read by each reader in one run.
  std::vector<std::string> dwgs, dxfs;
  for (kit::Version version : kit::kAllVersions) {
    const std::string base = (temp_dir() / (std::string("fixed_clock_") + kit::version_name(version))).string();
    kit::save(db, base + ".dwg", kit::FileType::Dwg, version);
    kit::save(db, base + ".dxf", kit::FileType::Dxf, version);
    dwgs.push_back(base + ".dwg");
    dxfs.push_back(base + ".dxf");
  }
  const auto from_dxf = readers::read_values_each(readers::Reader::Ezdxf, dxfs,
                                                  {"DATE/TDCREATE", "DATE/TDUPDATE", "DATE/TDUCREATE", "DATE/TDUUPDATE"});
  const auto from_dwg = readers::read_values_each(readers::Reader::Libredwg, dwgs, {"TDUCREATE", "TDUUPDATE"});
  for (std::size_t i = 0; i < std::size(kit::kAllVersions); ++i) {
    const kit::Version version = kit::kAllVersions[i];
    SCOPED_TRACE(kit::version_name(version));
    const bool twins = version >= kit::Version::AC1015;
    const auto& dxf = from_dxf[i];
    EXPECT_EQ(dxf.value("DATE/TDCREATE").text, "2026-12-16 13:30:00") << dxf.raw;
    EXPECT_EQ(dxf.value("DATE/TDUPDATE").text, "2026-12-16 13:30:00") << dxf.raw;
    if (twins) {
      EXPECT_EQ(dxf.value("DATE/TDUCREATE").text, "2026-12-16 10:30:00") << dxf.raw;
      EXPECT_EQ(dxf.value("DATE/TDUUPDATE").text, "2026-12-16 10:30:00") << dxf.raw;
    }
    const auto& dwg = from_dwg[i];
    EXPECT_EQ(libredwg_milliseconds(dwg.value("TDUCREATE")), milliseconds_of(kUniversal)) << dwg.raw;
    EXPECT_EQ(libredwg_milliseconds(dwg.value("TDUUPDATE")), milliseconds_of(kUniversal)) << dwg.raw;

    for (const auto& [what, back] : {std::pair{"DWG", kit::dwg::read_file(dwgs[i])},
                                     std::pair{"DXF", kit::dxf::read_file(dxfs[i])}}) {
      SCOPED_TRACE(what);
      for (const char* name : {"$TDCREATE", "$TDUPDATE"})
        EXPECT_EQ(milliseconds_of(back->header().get_double(name)), milliseconds_of(kLocal)) << name;
      for (const char* name : {"$TDUCREATE", "$TDUUPDATE"})
        EXPECT_EQ(milliseconds_of(back->header().get_double(name)), milliseconds_of(kUniversal)) << name;
    }
  }
}

// A drawing made now holds now: the calendar date and time ezdxf reads in the DXF are those of
// the local and the universal clock while it was made, and LibreDWG's universal date in the DWG
// is the same moment.
TEST(HeaderDates, ANewDrawingHoldsTheMomentItWasMade) {
  kit_test::ZoneForTheTest zone;
  zone.set("JST-9");
  const std::time_t before = std::time(nullptr);
  kit::Database db;
  const std::time_t after = std::time(nullptr);
  const std::string base = (temp_dir() / "made_now").string();
  kit::save(db, base + ".dxf", kit::FileType::Dxf, kit::Version::AC1015);
  kit::save(db, base + ".dwg", kit::FileType::Dwg, kit::Version::AC1015);
  const auto dxf = readers::read_values(readers::Reader::Ezdxf, base + ".dxf", {"DATE/TDCREATE", "DATE/TDUCREATE"});
  // ezdxf cuts the seconds, so its reading may lie one second before the moment.
  auto one_of = [&](const std::string& text, bool local) {
    for (std::time_t t = before - 1; t <= after; ++t)
      if (calendar(t, local) == text) return true;
    return false;
  };
  EXPECT_TRUE(one_of(dxf.value("DATE/TDCREATE").text, true)) << dxf.raw << " made at " << calendar(before, true);
  EXPECT_TRUE(one_of(dxf.value("DATE/TDUCREATE").text, false)) << dxf.raw << " made at " << calendar(before, false);
  const auto dwg = readers::read_values(readers::Reader::Libredwg, base + ".dwg", {"TDUCREATE"});
  const std::int64_t ms = libredwg_milliseconds(dwg.value("TDUCREATE"));
  EXPECT_GE(ms, milliseconds_of(kit::universal_julian_date_of(before))) << dwg.raw;
  EXPECT_LE(ms, milliseconds_of(kit::universal_julian_date_of(after + 1))) << dwg.raw;
}

// A new drawing takes the moment it is made to the millisecond, as files keep it, not cut to the
// whole second.
TEST(HeaderDates, ANewDrawingIsMadeToTheMillisecond) {
  using namespace std::chrono;
  auto now_ms = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
  const auto before = now_ms();
  kit::Database db;
  const auto after = now_ms();
  for (const char* name : {"$TDUCREATE", "$TDUUPDATE"}) {
    const double made = (db.header().get_double(name) - kit::kJulianDateOfUnixEpoch) * 86400000.0;
    EXPECT_GE(made, static_cast<double>(before) - 1) << name;
    EXPECT_LE(made, static_cast<double>(after) + 1) << name;
  }
}

// Two drawings made in the same second have GUIDs of their own, in both files, as the readers
// read them; drawings whose clock a test fixes get the same GUIDs and the same bytes.
TEST(HeaderGuids, EachDrawingHasItsOwnUnlessItsClockIsFixed) {
  kit::Database first, second;
  for (const char* name : {"$TDCREATE", "$TDUCREATE", "$TDUPDATE", "$TDUUPDATE"})
    second.header().set(name, first.header().get_double(name));  // the same second, to the millisecond
  const std::vector<std::string> names = {"FINGERPRINTGUID", "VERSIONGUID"};
  // The texts of 8-bit characters (to R2004) and of UTF-16 (from R2007).
  for (kit::Version version : {kit::Version::AC1015, kit::Version::AC1021}) {
    SCOPED_TRACE(kit::version_name(version));
    std::vector<std::string> seen, dwgs, dxfs;
    const kit::Database* const both[] = {&first, &second};
    for (const kit::Database* db : both) {
      const std::string base = (temp_dir() / (std::string("guids_") + (db == &first ? "1_" : "2_") +
                                               kit::version_name(version))).string();
      kit::save(*db, base + ".dwg", kit::FileType::Dwg, version);
      kit::save(*db, base + ".dxf", kit::FileType::Dxf, version);
      dwgs.push_back(base + ".dwg");
      dxfs.push_back(base + ".dxf");
    }
    const auto from_dwg = readers::read_values_each(readers::Reader::Libredwg, dwgs, names);
    const auto from_dxf = readers::read_values_each(readers::Reader::Ezdxf, dxfs, names);
    for (std::size_t i = 0; i < 2; ++i) {
      const kit::Database* db = both[i];
      const auto& dwg = from_dwg[i];
      const auto& dxf = from_dxf[i];
      for (const std::string& name : names) {
        const std::string held = db->header().get_string("$" + name);
        EXPECT_EQ(dwg.value(name).text, held) << name << dwg.raw;
        EXPECT_EQ(dxf.value(name).text, held) << name << dxf.raw;
        seen.push_back(held);
      }
    }
    // first's two, then second's two: all four differ.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  }

  // Fixed clocks: the same moment gives the same files, another moment other GUIDs.
  auto bytes_of = [](double moment, kit::FileType type, kit::Version version) {
    kit::Database db;
    db.header().fix_clock(moment);
    const fs::path p = temp_dir() / (type == kit::FileType::Dwg ? "fixed.dwg" : "fixed.dxf");
    kit::save(db, p.string(), type, version);
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (kit::FileType type : {kit::FileType::Dwg, kit::FileType::Dxf}) {
    const std::string once = bytes_of(2460311.0, type, kit::Version::AC1018);
    EXPECT_EQ(bytes_of(2460311.0, type, kit::Version::AC1018), once);
    EXPECT_NE(bytes_of(2460311.5, type, kit::Version::AC1018), once);
  }
  kit::Database a, b;
  a.header().fix_clock(2460311.0);
  b.header().fix_clock(2460311.5);
  EXPECT_NE(a.header().get_string("$FINGERPRINTGUID"), b.header().get_string("$FINGERPRINTGUID"));
  EXPECT_NE(a.header().get_string("$VERSIONGUID"), b.header().get_string("$VERSIONGUID"));
  EXPECT_NE(a.header().get_string("$FINGERPRINTGUID"), a.header().get_string("$VERSIONGUID"));
}

}  // namespace
