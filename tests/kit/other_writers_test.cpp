// Drawings of other writers through a read and a save in every version and type: what belonged to
// objects the kit does not keep (the extension dictionaries of visual styles, table styles and
// paper-space viewports, say) goes with them, so that no save holds an object whose owner it
// lacks, and a save needs no more of ezdxf's audit than the drawing read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/save.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_test_files" / "other_writers";
  fs::create_directories(d);
  return d;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a Python script with ezdxf, given its arguments as they stand on a command line.
void run_ezdxf_script(const std::string& script, const std::string& args) {
  const std::string cmd = "timeout 120 /usr/bin/python3 -c " + shell_quote(script) + " " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Reads back what the kit wrote: DWG strictly, every object's streams consumed exactly.
std::unique_ptr<kit::Database> read_back(const fs::path& path, kit::FileType type) {
  if (type == kit::FileType::Dxf) return kit::dxf::read_file(path.string());
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  kit::dwg::DwgReadOptions strict;
  strict.strict = true;
  return kit::dwg::to_database(kit::dwg::read_drawing(bytes, strict));
}

std::string file_name(const std::string& stem, kit::Version v, kit::FileType type) {
  return stem + "." + kit::version_name(v) + (type == kit::FileType::Dwg ? ".dwg" : ".dxf");
}

// The objects of a DWG file whose owner the file does not hold (a table's owner is the file
// itself: 0).
std::vector<kit::Handle> objects_without_owner(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const kit::dwg::DwgFile file = kit::dwg::read_drawing(bytes);
  std::set<kit::Handle> held;
  for (const kit::dwg::Object& o : file.drawing.objects) held.insert(kit::dwg::handle_of(o));
  std::vector<kit::Handle> out;
  for (const kit::dwg::Object& o : file.drawing.objects) {
    const kit::Handle owner = std::visit(
        [](const auto& x) -> kit::Handle {
          if constexpr (requires { x->e.c.owner; }) return x->e.c.owner;
          else if constexpr (requires { x->c.owner; }) return x->c.owner;
          else if constexpr (requires { x.e.c.owner; }) return x.e.c.owner;
          else return x.c.owner;
        },
        o);
    if (owner != 0 && !held.contains(owner)) out.push_back(kit::dwg::handle_of(o));
  }
  return out;
}

// Saves the database in both types of every version, reads each save back as read_back does and
// hands it to `check` (the database read, the version, the type, the file); returns the paths of
// the DXF saves.
template <class Check>
std::vector<std::string> save_in_every_version(const kit::Database& db, const std::string& stem, Check check) {
  std::vector<std::string> dxf_saves;
  for (kit::Version v : kit::kAllVersions)
    for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg}) {
      const fs::path saved = temp_dir() / file_name(stem, v, type);
      SCOPED_TRACE(saved.filename().string());
      kit::save(db, saved.string(), type, v);
      if (type == kit::FileType::Dxf) dxf_saves.push_back(saved.string());
      check(*read_back(saved, type), v, type, saved);
    }
  return dxf_saves;
}

// An ezdxf drawing of the version with what ezdxf puts in a new drawing (visual styles, multileader
// styles, scales...), paper-space viewports, entities the kit does not keep, and extension
// dictionaries on a visual style, a multileader style, a viewport, a layout, a line, a named view
// and a named UCS (records the kit keeps but DWG saves leave out).
// The handles of the extension dictionaries whose owners the kit does not keep go to `path`.xdicts.
void make_ezdxf_drawing(const std::string& version, const fs::path& path) {
  const std::string script =
      "import ezdxf, sys\n"
      "d = ezdxf.new(sys.argv[1], setup=True)\n"
      "m = d.modelspace()\n"
      "kept = m.add_line((0, 0), (10, 0))\n"
      "kept.new_extension_dict()\n"
      "m.add_circle((5, 5), 2)\n"
      "m.add_text('note', dxfattribs={'height': 1})\n"
      "m.add_mtext('two\\\\Plines')\n"
      "m.add_point((3, 3))\n"
      "m.add_ellipse((0, 0), major_axis=(3, 0), ratio=0.5)\n"
      "m.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])\n"
      "m.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(10, 0), dimstyle='EZDXF').render()\n"
      "gone = []\n"
      "for kind in ('VISUALSTYLE', 'MLEADERSTYLE'):\n"
      "    for o in d.objects.query(kind):\n"
      "        gone.append(o.new_extension_dict().dictionary.dxf.handle)\n"
      "        break\n"
      "p = d.layout('Layout1')\n"
      "p.add_viewport(center=(5, 5), size=(8, 6), view_center_point=(5, 5), view_height=20)\n"
      "vp = p.add_viewport(center=(15, 5), size=(8, 6), view_center_point=(20, 5), view_height=20)\n"
      "gone.append(vp.new_extension_dict().dictionary.dxf.handle)\n"
      "p.dxf_layout.new_extension_dict()\n"
      "p.add_line((0, 0), (20, 0))\n"
      "d.layouts.new('Sheet').add_circle((1, 1), 1)\n"
      "d.views.new('Front').new_extension_dict()\n"
      "d.ucs.new('Tilted').new_extension_dict()\n"
      "d.saveas(sys.argv[2])\n"
      "open(sys.argv[2] + '.xdicts', 'w').write(' '.join(gone))\n";
  run_ezdxf_script(script, version + " " + shell_quote(path.string()));
}

struct EzdxfCase {
  const char* version;  // as ezdxf names it
};

// Each drawing, read by the kit, holds no object without its owner; each of its twelve saves
// needs no more audit fixes of ezdxf than the drawing itself (none), and reads back clean.
TEST(OtherWriters, NoSaveOfAnEzdxfDrawingHoldsAnObjectWhoseOwnerTheKitDidNotKeep) {
  for (const EzdxfCase c : {EzdxfCase{"R2000"}, EzdxfCase{"R2004"}, EzdxfCase{"R2007"}, EzdxfCase{"R2010"},
                            EzdxfCase{"R2013"}}) {
    SCOPED_TRACE(c.version);
    const fs::path original = temp_dir() / (std::string("ezdxf_") + c.version + ".dxf");
    ASSERT_NO_FATAL_FAILURE(make_ezdxf_drawing(c.version, original));
    const readers::Result before = readers::read(readers::Reader::Ezdxf, original.string());
    ASSERT_TRUE(before.ran) << before.raw;
    ASSERT_GE(before.fixes, 0) << before.raw;

    std::unique_ptr<kit::Database> db = kit::dxf::read_file(original.string());
    const kit::AuditResult audit = db->audit(false);
    EXPECT_EQ(audit.errors_found, 0) << (audit.messages.empty() ? "" : audit.messages[0]);
    std::ifstream xdicts(original.string() + ".xdicts");
    std::vector<kit::Handle> gone;
    for (std::string h; xdicts >> h;) gone.push_back(std::stoull(h, nullptr, 16));
    ASSERT_EQ(gone.size(), 3u);
    for (kit::Handle h : gone) EXPECT_EQ(db->object(h), nullptr) << std::hex << h;
    // The line's own extension dictionary stays with it.
    const std::vector<const kit::Entity*> model = db->entities(db->model_space());
    ASSERT_FALSE(model.empty());
    EXPECT_NE(db->get<kit::Dictionary>(model[0]->xdictionary()), nullptr);

    const std::vector<std::string> dxf_saves =
        save_in_every_version(*db, original.stem().string(), [](kit::Database& back, kit::Version, kit::FileType type, const fs::path& saved) {
          if (type == kit::FileType::Dwg) {
            EXPECT_EQ(objects_without_owner(saved), std::vector<kit::Handle>{});
          }
          EXPECT_TRUE(back.unowned_objects().empty());
          const kit::AuditResult again = back.audit(false);
          EXPECT_EQ(again.errors_found, 0) << (again.messages.empty() ? "" : again.messages[0]);
        });
    // The saves are the kit's own, whole files: ezdxf reads them all in one run.
    const std::vector<readers::Result> afters = readers::read_each(readers::Reader::Ezdxf, dxf_saves);
    ASSERT_EQ(afters.size(), dxf_saves.size());
    for (std::size_t i = 0; i < afters.size(); ++i) {
      SCOPED_TRACE(dxf_saves[i]);
      ASSERT_TRUE(afters[i].ran) << afters[i].raw;
      EXPECT_LE(afters[i].fixes, before.fixes) << (afters[i].fix_messages.empty() ? afters[i].raw : afters[i].fix_messages[0]);
    }
  }
}

// An ezdxf drawing whose header names records other than a new drawing's: the current layer,
// text style and dimension style, and a dimension text style ($DIMTXSTY) that is not the current
// text style.
void make_named_records_drawing(const std::string& version, const fs::path& path) {
  const std::string script =
      "import ezdxf, sys\n"
      "d = ezdxf.new(sys.argv[1])\n"
      "d.layers.add('Walls', color=3)\n"
      "d.styles.add('Notes', font='arial.ttf')\n"
      "d.styles.add('Dims', font='isocp.shx')\n"
      "d.dimstyles.new('Plan')\n"
      "d.header['$CLAYER'] = 'Walls'\n"
      "d.header['$TEXTSTYLE'] = 'Notes'\n"
      "d.header['$DIMSTYLE'] = 'Plan'\n"
      "d.header['$DIMTXSTY'] = 'Dims'\n"
      "d.modelspace().add_line((0, 0), (10, 0))\n"
      "d.saveas(sys.argv[2])\n";
  run_ezdxf_script(script, version + " " + shell_quote(path.string()));
}

std::string record_name(const kit::Database& db, kit::Handle h) {
  const auto* r = db.get<kit::SymbolRecord>(h);
  return r ? r->name : "(none)";
}

// Names compared as files spell them: R14 writes some standard names in capitals.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The records the header names stay named through a read and each of the twelve saves: the kit
// reads them back from both types, and ezdxf finds the same names in each DXF save. The dimension
// text style is the drawing's own, not the current text style.
TEST(OtherWriters, TheRecordsAnEzdxfHeaderNamesComeBackFromEverySave) {
  for (const char* version : {"R2000", "R2004", "R2007", "R2010", "R2013"}) {
    SCOPED_TRACE(version);
    const fs::path original = temp_dir() / (std::string("named_records_") + version + ".dxf");
    ASSERT_NO_FATAL_FAILURE(make_named_records_drawing(version, original));
    const std::unique_ptr<kit::Database> db = kit::dxf::read_file(original.string());
    const auto names_of = [](const kit::Database& d) {
      return std::vector<std::string>{record_name(d, d.current_layer), record_name(d, d.current_text_style),
                                      record_name(d, d.current_dimstyle), record_name(d, d.dim_text_style)};
    };
    const std::vector<std::string> want{"Walls", "Notes", "Plan", "Dims"};
    ASSERT_EQ(names_of(*db), want);

    const std::vector<std::string> dxf_saves =
        save_in_every_version(*db, original.stem().string(), [&](kit::Database& back, kit::Version, kit::FileType, const fs::path&) {
          const std::vector<std::string> got = names_of(back);
          for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same_name(got[i], want[i])) << got[i] << " for " << want[i];
        });
    const std::vector<readers::Result> afters =
        readers::read_values_each(readers::Reader::Ezdxf, dxf_saves, {"CLAYER", "TEXTSTYLE", "DIMSTYLE", "DIMTXSTY"});
    ASSERT_EQ(afters.size(), dxf_saves.size());
    for (std::size_t i = 0; i < afters.size(); ++i) {
      SCOPED_TRACE(dxf_saves[i]);
      ASSERT_TRUE(afters[i].ran) << afters[i].raw;
      EXPECT_EQ(afters[i].value("CLAYER").text, "Walls") << afters[i].raw;
      EXPECT_EQ(afters[i].value("TEXTSTYLE").text, "Notes") << afters[i].raw;
      EXPECT_EQ(afters[i].value("DIMSTYLE").text, "Plan") << afters[i].raw;
      EXPECT_EQ(afters[i].value("DIMTXSTY").text, "Dims") << afters[i].raw;
    }
  }
}

// An ezdxf drawing of one line whose handles are scattered as another program's may be: every
// handle, and every reference to it, moved to a random place of its own (the seed fixes which).
void make_scattered_handles_drawing(const std::string& version, int seed, const fs::path& path) {
  const std::string script =
      "import ezdxf, io, random, sys\n"
      "d = ezdxf.new(sys.argv[1])\n"
      "d.modelspace().add_line((0, 0), (10, 0))\n"
      "s = io.StringIO()\n"
      "d.write(s)\n"
      "lines = s.getvalue().splitlines()\n"
      "codes = {5, 105, 1005, 480, 481} | set(range(320, 370)) | set(range(390, 400))\n"
      "rng = random.Random(int(sys.argv[3]))\n"
      "moved = {}\n"
      "def move(h):\n"
      "    if h == '0':\n"
      "        return h\n"
      "    while h not in moved:\n"
      "        v = '%X' % rng.randrange(0x30, 0x3000)\n"
      "        if v not in moved.values():\n"
      "            moved[h] = v\n"
      "    return moved[h]\n"
      "for i in range(0, len(lines) - 1, 2):\n"
      "    if int(lines[i]) in codes:\n"
      "        lines[i + 1] = move(lines[i + 1].strip())\n"
      "for i in range(len(lines) - 2):\n"
      "    if lines[i].strip() == '$HANDSEED':\n"
      "        lines[i + 2] = '%X' % (max(int(v, 16) for v in moved.values()) + 1)\n"
      "open(sys.argv[2], 'w').write('\\n'.join(lines) + '\\n')\n";
  run_ezdxf_script(script, version + " " + shell_quote(path.string()) + " " + std::to_string(seed));
}

// A small drawing of scattered handles gives a short object map that barely compresses; each save
// reads back in the kit, and each DWG save reads whole in both independent readers (libdxfrw decompresses every page of the map,
// LibreDWG copies a page stored as it is) and in the kit's strict reader.
TEST(OtherWriters, ADrawingOfScatteredHandlesReadsWholeFromEveryDwgSave) {
  struct Case {
    const char* version;
    int seed;
  };
  std::vector<std::string> dwgs;
  std::vector<kit::Version> versions;
  for (const Case c : {Case{"R2000", 1}, Case{"R2007", 3}, Case{"R2013", 5}}) {
    SCOPED_TRACE(c.version);
    const fs::path original = temp_dir() / (std::string("scattered_") + c.version + ".dxf");
    ASSERT_NO_FATAL_FAILURE(make_scattered_handles_drawing(c.version, c.seed, original));
    const std::unique_ptr<kit::Database> db = kit::dxf::read_file(original.string());
    ASSERT_EQ(db->entities(db->model_space()).size(), 1u);
    save_in_every_version(*db, original.stem().string(), [&](kit::Database& back, kit::Version v, kit::FileType type, const fs::path& saved) {
      EXPECT_EQ(back.entities(back.model_space()).size(), 1u);
      if (type != kit::FileType::Dwg) return;
      dwgs.push_back(saved.string());
      versions.push_back(v);
    });
  }
  // The saves are whole files of the kit's own: each reader reads them all in one run.
  for (readers::Reader reader : {readers::Reader::Libdxfrw, readers::Reader::Libredwg}) {
    const std::vector<readers::Result> results = readers::read_each(reader, dwgs);
    ASSERT_EQ(results.size(), dwgs.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      const readers::Result& r = results[i];
      SCOPED_TRACE(dwgs[i] + " " + r.reader + ": " + r.raw.substr(0, 600));
      ASSERT_TRUE(r.ran);
      EXPECT_NE(r.layer("0"), nullptr);
      EXPECT_EQ(r.count("LINE"), 1);
      // From R2004 libdxfrw reports BAD_READ_OBJECTS for genuine files too, after reading them.
      for (const std::string& e : r.errors)
        if (reader != readers::Reader::Libdxfrw || versions[i] < kit::Version::AC1018 || e != "read: BAD_READ_OBJECTS")
          ADD_FAILURE() << e;
    }
  }
}

// A file whose objects the kit keeps but whose owners it does not (a dictionary owned by an object
// of a kind it skips, a dictionary in that one, an entry naming the skipped object): both readers
// drop them, in every version, and keep the rest.
TEST(OtherWriters, BothReadersDropWhatBelongsToAnObjectTheyDoNotKeep) {
  constexpr kit::Handle kSkipped = 0x7777;  // an object of a kind the kit does not model
  kit::Database db;
  const kit::Handle styles = db.add_object(std::make_unique<kit::Dictionary>(), db.standard().named_objects);
  db.add_dictionary_entry(db.standard().named_objects, "ACAD_VISUALSTYLE", styles);
  db.at<kit::Dictionary>(styles).entries.push_back({"Realistic", kSkipped});
  const kit::Handle xdict = db.add_object(std::make_unique<kit::Dictionary>(), kSkipped);
  const kit::Handle inner = db.add_object(std::make_unique<kit::Dictionary>(), xdict);
  db.at<kit::Dictionary>(xdict).entries.push_back({"INNER", inner});
  // An object that stays: a dictionary of a layer.
  const kit::Handle layer = db.add_layer("Walls", kit::Color::from_index(3));
  const kit::Handle own = db.add_object(std::make_unique<kit::Dictionary>(), layer);
  db.at<kit::LayerRecord>(layer).set_xdictionary(own);
  ASSERT_EQ(db.unowned_objects(), (std::vector<kit::Handle>{xdict, inner}));

  for (kit::Version v : kit::kAllVersions)
    for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg}) {
      const fs::path saved = temp_dir() / file_name("skipped_owner", v, type);
      SCOPED_TRACE(saved.filename().string());
      kit::save(db, saved.string(), type, v);
      const std::unique_ptr<kit::Database> back = read_back(saved, type);
      EXPECT_EQ(back->object(xdict), nullptr);
      EXPECT_EQ(back->object(inner), nullptr);
      ASSERT_NE(back->get<kit::Dictionary>(styles), nullptr);
      EXPECT_TRUE(back->at<kit::Dictionary>(styles).entries.empty());
      EXPECT_EQ(back->at<kit::LayerRecord>(layer).xdictionary(), own);
      EXPECT_NE(back->get<kit::Dictionary>(own), nullptr);
      EXPECT_EQ(back->audit(false).errors_found, 0);
    }
}

// An R14 file holds no layouts and one paper space: read, it gets the layout of that one (Layout1)
// and no second paper space, and a later version's save holds no more. Its multiline style, which
// genuine R14 files list as "STANDARD", stays the only one.
TEST(OtherWriters, AnR14DrawingKeepsItsOnePaperSpaceAndItsMultilineStyle) {
  kit::Database db;
  for (kit::Handle space : {db.model_space(), db.paper_space()}) {
    auto line = std::make_unique<kit::Line>();
    line->end = {4, 3, 0};
    db.add_entity(std::move(line), space);
  }
  for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg}) {
    const fs::path r14 = temp_dir() / file_name("one_paper_space", kit::Version::AC1014, type);
    SCOPED_TRACE(r14.filename().string());
    kit::save(db, r14.string(), type, kit::Version::AC1014);
    if (type == kit::FileType::Dxf) {
      std::ifstream in(r14);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      in.close();
      const std::string entry = "  3\nStandard\n350\n";
      const std::size_t at = text.find(entry, text.find("OBJECTS"));
      ASSERT_NE(at, std::string::npos);
      text.replace(at, entry.size(), "  3\nSTANDARD\n350\n");
      std::ofstream(r14, std::ios::binary) << text;
    }
    const std::unique_ptr<kit::Database> back = read_back(r14, type);
    int styles = 0;
    back->for_each_object([&](const kit::Object* o) { styles += o->type() == kit::ObjectType::MLineStyle; });
    EXPECT_EQ(styles, 1);
    EXPECT_EQ(back->at<kit::Dictionary>(back->standard().mlinestyle_dict).entries.size(), 1u);
    EXPECT_EQ(back->find_record(kit::TableKind::BlockRecord, "*Paper_Space0"), 0u);
    std::vector<std::string> layouts;
    for (kit::Handle h : back->layouts()) layouts.push_back(back->at<kit::Layout>(h).name);
    EXPECT_EQ(layouts, (std::vector<std::string>{"Model", "Layout1"}));
    EXPECT_EQ(back->at<kit::Layout>(back->find_layout("Layout1")).block_record, back->paper_space());
    EXPECT_EQ(back->entities(back->paper_space()).size(), 1u);

    const fs::path r2000 = temp_dir() / ("one_paper_space_of_" + std::string(type == kit::FileType::Dwg ? "dwg" : "dxf") + ".AC1015.dxf");
    kit::save(*back, r2000.string(), kit::FileType::Dxf, kit::Version::AC1015);
    const readers::Result ezdxf = readers::read(readers::Reader::Ezdxf, r2000.string());
    ASSERT_TRUE(ezdxf.ran) << ezdxf.raw;
    EXPECT_EQ(ezdxf.fixes, 0) << ezdxf.raw;
    EXPECT_EQ(std::set<std::string>(ezdxf.layouts.begin(), ezdxf.layouts.end()), (std::set<std::string>{"Model", "Layout1"}));
    const std::string text = [&] {
      std::ifstream in(r2000);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    EXPECT_EQ(text.find("*Paper_Space0"), std::string::npos);
  }
}

}  // namespace
