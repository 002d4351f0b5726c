// Building a database from a file's own handles: objects kept under their handles, records in
// their tables, the handle seed, and the standard objects taken from what is there or made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kit/database.h"

namespace {

template <class T>
std::unique_ptr<T> with_handle(kit::Handle h, kit::Handle owner = 0) {
  auto o = std::make_unique<T>();
  o->handle = h;
  o->owner = owner;
  return o;
}

// A blank database holding only a layer table (handle 0x50) with a layer "0" (0x60) and a layer
// "Walls" (0x61) whose owner a file gave wrongly.
std::unique_ptr<kit::Database> blank_with_layers() {
  auto db = std::make_unique<kit::Database>(kit::Database::Blank{});
  auto table = std::make_unique<kit::Table>(kit::TableKind::Layer);
  table->handle = 0x50;
  db->insert_object(std::move(table));
  kit::StandardObjects s;
  s.tables[static_cast<int>(kit::TableKind::Layer)] = 0x50;
  db->set_standard(s);
  auto zero = with_handle<kit::LayerRecord>(0x60);
  zero->name = "0";
  zero->color = kit::Color::from_index(2);
  db->insert_record(kit::TableKind::Layer, std::move(zero));
  auto walls = with_handle<kit::LayerRecord>(0x61, 0x999);
  walls->name = "Walls";
  db->insert_record(kit::TableKind::Layer, std::move(walls));
  return db;
}

TEST(DatabaseBuild, InsertKeepsHandlesAndRefusesZeroAndDuplicates) {
  kit::Database db(kit::Database::Blank{});
  auto line = with_handle<kit::Line>(0x2A, 0x1F);
  line->set_reactors({0x1F, 0x20});
  EXPECT_EQ(db.insert_object(std::move(line)), 0x2Au);
  auto& kept = db.at<kit::Line>(0x2A);
  EXPECT_EQ(kept.owner, 0x1Fu);
  EXPECT_EQ(kept.reactors(), (std::vector<kit::Handle>{0x1F, 0x20}));
  EXPECT_EQ(db.handle_seed(), 0x2Bu);
  EXPECT_EQ(db.insert_object(with_handle<kit::Arc>(0x10)), 0x10u);
  EXPECT_EQ(db.handle_seed(), 0x2Bu);  // a lower handle leaves the seed

  for (kit::Handle bad : {kit::Handle{0}, kit::Handle{0x2A}}) {
    try {
      db.insert_object(with_handle<kit::Line>(bad));
      FAIL() << bad;
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::InvalidArgument) << bad;
    }
  }
  EXPECT_NE(db.get<kit::Line>(0x2A), nullptr);  // the first one stays
  EXPECT_THROW(db.insert_object(nullptr), kit::Error);
}

TEST(DatabaseBuild, HandleSeedMustBeAboveEveryHandle) {
  kit::Database db(kit::Database::Blank{});
  db.insert_object(with_handle<kit::Line>(0x40));
  EXPECT_THROW(db.set_handle_seed(0x40), kit::Error);
  EXPECT_THROW(db.set_handle_seed(0x3F), kit::Error);
  db.set_handle_seed(0x400);
  EXPECT_EQ(db.handle_seed(), 0x400u);
  kit::Database empty(kit::Database::Blank{});
  EXPECT_THROW(empty.set_handle_seed(0), kit::Error);
}

TEST(DatabaseBuild, RecordsJoinTheirTable) {
  auto db = blank_with_layers();
  EXPECT_EQ(db->at<kit::Table>(0x50).records, (std::vector<kit::Handle>{0x60, 0x61}));
  EXPECT_EQ(db->at<kit::LayerRecord>(0x61).owner, 0x50u);  // the table owns its records
  EXPECT_EQ(db->find_record(kit::TableKind::Layer, "WALLS"), 0x61u);

  struct Case {
    const char* what;
    kit::TableKind kind;
    std::unique_ptr<kit::SymbolRecord> rec;
    kit::ErrorCode code;
  };
  auto layer = [](kit::Handle h, const char* name) {
    auto l = with_handle<kit::LayerRecord>(h);
    l->name = name;
    return l;
  };
  auto ltype = with_handle<kit::LinetypeRecord>(0x72);
  ltype->name = "Dashed";
  std::vector<Case> cases;
  cases.push_back({"name in use in another case", kit::TableKind::Layer, layer(0x70, "walls"), kit::ErrorCode::InvalidArgument});
  cases.push_back({"no name", kit::TableKind::Layer, layer(0x71, ""), kit::ErrorCode::InvalidArgument});
  cases.push_back({"handle in use", kit::TableKind::Layer, layer(0x60, "Doors"), kit::ErrorCode::InvalidArgument});
  cases.push_back({"record of another table", kit::TableKind::Layer, std::move(ltype), kit::ErrorCode::WrongObject});
  for (Case& c : cases) {
    try {
      db->insert_record(c.kind, std::move(c.rec));
      ADD_FAILURE() << c.what;
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
    }
  }
  EXPECT_EQ(db->at<kit::Table>(0x50).records.size(), 2u);
}

TEST(DatabaseBuild, CompletionTakesWhatIsThereAndMakesTheRest) {
  auto db = blank_with_layers();
  db->set_handle_seed(0x100);
  db->complete_standard_objects();
  const kit::StandardObjects& s = db->standard();
  EXPECT_EQ(s.table(kit::TableKind::Layer), 0x50u);
  EXPECT_EQ(s.layer0, 0x60u);
  EXPECT_EQ(db->at<kit::LayerRecord>(0x60).color.index(), 2);  // the file's layer, as it was
  EXPECT_EQ(db->current_layer, 0x60u);
  // Everything made has a handle from the seed on, and the database works as a new one does.
  for (kit::Handle h : {s.table(kit::TableKind::BlockRecord), s.named_objects, s.layout_dict, s.model_space,
                        s.layout_model, s.ltype_continuous, s.active_viewport})
    EXPECT_GE(h, 0x100u);
  EXPECT_EQ(db->at<kit::LayerRecord>(0x60).linetype, 0u);  // a found record is not changed
  std::vector<std::string> names;
  for (kit::Handle h : db->layouts()) names.push_back(db->at<kit::Layout>(h).name);
  // A drawing without layouts of its own (R14) has one paper space: it gets its layout alone.
  EXPECT_EQ(names, (std::vector<std::string>{"Model", "Layout1"}));
  EXPECT_EQ(db->find_record(kit::TableKind::BlockRecord, "*Paper_Space0"), 0u);
  db->set_current_layout("Layout1");
  EXPECT_EQ(db->header().get_int16("$TILEMODE"), 0);
  auto line = std::make_unique<kit::Line>();
  kit::Handle h = db->add_entity(std::move(line));
  EXPECT_EQ(db->at<kit::Line>(h).layer, 0x60u);
  EXPECT_GE(h, 0x100u);
  // What the file left out stays out: its two layers name no line type, which the audit finds.
  kit::AuditResult audit = db->audit(false);
  EXPECT_EQ(audit.errors_found, 2);
  for (const std::string& m : audit.messages) EXPECT_NE(m.find("line type"), std::string::npos) << m;
  // Completing again changes nothing.
  const kit::Handle seed = db->handle_seed();
  db->complete_standard_objects();
  EXPECT_EQ(db->handle_seed(), seed);
}

TEST(DatabaseBuild, BlankAndCompletedIsANewDrawing) {
  kit::Database made(kit::Database::Blank{});
  made.complete_standard_objects();
  kit::Database fresh;
  auto a = made.objects_in_order(), b = fresh.objects_in_order();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->handle, b[i]->handle);
    EXPECT_EQ(a[i]->type(), b[i]->type()) << a[i]->handle;
    EXPECT_EQ(a[i]->owner, b[i]->owner) << a[i]->handle;
  }
  EXPECT_EQ(made.handle_seed(), fresh.handle_seed());
}

TEST(DatabaseBuild, FileWithLayoutsOfItsOwnGetsNoneItLacked) {
  // Model space and one paper space with their layouts under the file's handles.
  kit::Database db(kit::Database::Blank{});
  auto blocks = std::make_unique<kit::Table>(kit::TableKind::BlockRecord);
  blocks->handle = 1;
  db.insert_object(std::move(blocks));
  auto root = with_handle<kit::Dictionary>(0xC);
  auto layouts = with_handle<kit::Dictionary>(0x1A, 0xC);
  root->entries = {{"ACAD_LAYOUT", 0x1A}};
  layouts->entries = {{"Model", 0x22}, {"Sheet", 0x1E}};
  db.insert_object(std::move(root));
  db.insert_object(std::move(layouts));
  kit::StandardObjects s;
  s.tables[static_cast<int>(kit::TableKind::BlockRecord)] = 1;
  s.named_objects = 0xC;
  db.set_standard(s);
  for (auto [h, name, layout] : {std::tuple{kit::Handle{0x1F}, "*Model_Space", kit::Handle{0x22}},
                                 std::tuple{kit::Handle{0x1B}, "*Paper_Space", kit::Handle{0x1E}}}) {
    auto br = with_handle<kit::BlockRecord>(h);
    br->name = name;
    br->layout = layout;
    db.insert_record(kit::TableKind::BlockRecord, std::move(br));
    auto l = with_handle<kit::Layout>(layout, 0x1A);
    l->name = h == 0x1F ? "Model" : "Sheet";
    l->tab_order = h == 0x1F ? 0 : 1;
    l->block_record = h;
    db.insert_object(std::move(l));
  }
  db.complete_standard_objects();
  EXPECT_EQ(db.standard().layout_dict, 0x1Au);
  EXPECT_EQ(db.standard().layout_model, 0x22u);
  EXPECT_EQ(db.standard().layout1, 0x1Eu);
  EXPECT_EQ(db.standard().layout2, 0u);
  EXPECT_EQ(db.standard().paper_space1, 0u);
  std::vector<std::string> names;
  for (kit::Handle h : db.layouts()) names.push_back(db.at<kit::Layout>(h).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Model", "Sheet"}));
  // The spaces got the BLOCK and ENDBLK entities they lacked.
  auto& paper = db.at<kit::BlockRecord>(0x1B);
  EXPECT_TRUE(db.at<kit::BlockBegin>(paper.block_begin).in_paper_space);
  EXPECT_EQ(db.at<kit::BlockEnd>(paper.block_end).owner, 0x1Bu);
  EXPECT_EQ(db.audit(false).errors_found, 0);
}

}  // namespace
