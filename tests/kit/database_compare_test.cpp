// The round-trip comparison finds each kind of difference and names it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "database_compare.h"

namespace {

kit::Handle add_line(kit::Database& db) {
  auto l = std::make_unique<kit::Line>();
  l->end = {1, 2, 0};
  return db.add_entity(std::move(l));
}

TEST(DatabaseCompare, NamesTheFirstDifference) {
  struct Case {
    const char* change;
    std::function<void(kit::Database&)> apply;
    kit::Version version;
    const char* expected;  // part of the message; empty for no difference
  };
  const Case cases[] = {
      {"none", [](kit::Database&) {}, kit::Version::AC1027, ""},
      {"line end", [](kit::Database& db) { db.at<kit::Line>(db.at<kit::BlockRecord>(db.model_space()).entities[0]).end.y = 3; }, kit::Version::AC1027,
       "end differs"},
      {"owner", [](kit::Database& db) { db.at<kit::LayerRecord>(db.standard().layer0).owner = 1; },
       kit::Version::AC1027, "owner differs"},
      {"header variable", [](kit::Database& db) { db.header().set("$LTSCALE", 2.0); }, kit::Version::AC1014,
       "$LTSCALE differs"},
      {"layer lineweight in 2000", [](kit::Database& db) { db.at<kit::LayerRecord>(db.standard().layer0).lineweight = 25; },
       kit::Version::AC1015, "lineweight differs"},
      {"layer lineweight in 14, which holds none", [](kit::Database& db) {
         db.at<kit::LayerRecord>(db.standard().layer0).lineweight = 25;
       }, kit::Version::AC1014, ""},
      {"a material that 2004 does not carry", [](kit::Database& db) {
         db.at<kit::Material>(db.standard().material_global).name = "Other";
       }, kit::Version::AC1018, ""},
      {"a material that 2007 carries", [](kit::Database& db) {
         db.at<kit::Material>(db.standard().material_global).name = "Other";
       }, kit::Version::AC1021, "name differs"},
      {"an object more", [](kit::Database& db) { add_line(db); }, kit::Version::AC1027, "entities differs: [36] against [36 37]"},
      {"an object less", [](kit::Database& db) { db.erase_entity(db.at<kit::BlockRecord>(db.model_space()).entities[0]); },
       kit::Version::AC1027, "entities differs"},
  };
  for (const Case& c : cases) {
    kit::Database written, read;
    add_line(written);
    add_line(read);
    read.header() = written.header();
    c.apply(read);
    std::string d = kit_test::first_difference(written, read, c.version);
    if (*c.expected == 0)
      EXPECT_EQ(d, "") << c.change;
    else
      EXPECT_NE(d.find(c.expected), std::string::npos) << c.change << ": " << d;
  }
}

}  // namespace
