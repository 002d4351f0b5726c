// The checks made on the output path before a conversion starts: each problem a user can act on is
// found without tracing, and nothing is left behind by looking.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/output_path.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "linnet-out-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

void Touch(const fs::path& p) { std::ofstream(p) << "picture bytes"; }

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

constexpr int kDxf = kFileTypeDxf;
constexpr int kDwg = kFileTypeDwg;
constexpr int kR2000 = 4;

TEST(OutputCheck, FindsEachProblemBeforeAnythingIsWritten) {
  Folder f;
  ASSERT_FALSE(f.path.empty());
  const fs::path picture = f.path / "plan.png";
  Touch(picture);
  fs::create_directory(f.path / "sub");
  fs::create_symlink(picture, f.path / "link.png");
  fs::create_hard_link(picture, f.path / "hard.png");
  const std::string dir = f.path.string();

  struct Case {
    std::string output;
    OutputProblem expected;
  } cases[] = {
      {dir + "/plan.dwg", OutputProblem::None},
      {dir + "/sub/plan.dxf", OutputProblem::None},
      {"", OutputProblem::Empty},
      {"   ", OutputProblem::Empty},
      {picture.string(), OutputProblem::SameAsInput},
      {dir + "/./sub/../plan.png", OutputProblem::SameAsInput},
      {dir + "/link.png", OutputProblem::SameAsInput},  // a symbolic link to the picture
      {dir + "/hard.png", OutputProblem::SameAsInput},  // another name of the same file
      {dir + "/sub", OutputProblem::IsFolder},
      {dir + "/new/", OutputProblem::IsFolder},
      {dir + "/missing/plan.dwg", OutputProblem::NoFolder},
      {dir + "/plan.png/plan.dwg", OutputProblem::NoFolder},  // a file is no folder
      // Nobody, not even the administrator, makes files in /proc.
      {"/proc/plan.dwg", OutputProblem::FolderNotWritable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckOutputPath(picture.string(), c.output, kDxf, kR2000), c.expected) << "\"" << c.output << "\"";
  }
  // Looking made no file and changed none.
  EXPECT_EQ(Names(f.path), (std::vector<std::string>{"hard.png", "link.png", "plan.png", "sub"}));
  EXPECT_EQ(fs::file_size(picture), std::string("picture bytes").size());
}

// Names of files not made yet are compared in their absolute, normal form, whichever way they are
// written: the driver relies on it to keep its temporary names off the drawing to be saved.
TEST(OutputCheck, NamesOfFilesNotYetMadeAreTheSameFileInAnyForm) {
  const std::string name = "linnet-not-made-" + std::to_string(getpid()) + ".dwg";
  ASSERT_FALSE(fs::exists(name));
  EXPECT_TRUE(SameFile(name, "./" + name));
  EXPECT_TRUE(SameFile(name, (fs::current_path() / name).string()));
  EXPECT_TRUE(SameFile("sub/../" + name, name));
  EXPECT_FALSE(SameFile(name, "other-" + name));
}

TEST(OutputCheck, ALockedFolderIsFoundForAnOrdinaryUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the administrator";
  Folder f;
  fs::create_directory(f.path / "locked");
  fs::permissions(f.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(CheckOutputPath((f.path / "a.png").string(), (f.path / "locked" / "a.dwg").string(), kDwg, kR2000),
            OutputProblem::FolderNotWritable);
}

TEST(OutputCheck, VersionsTheWriterCannotWriteAreRefused) {
  Folder f;
  const std::string out = (f.path / "plan.dwg").string();
  for (int version = 0; version < 6; ++version) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    EXPECT_TRUE(CanWriteVersion(kDxf, version));
    EXPECT_EQ(CheckOutputPath("", out, kDxf, version), OutputProblem::None);
    EXPECT_EQ(CheckOutputPath("", out, kDwg, version),
              CanWriteVersion(kDwg, version) ? OutputProblem::None : OutputProblem::VersionNotWritable);
  }
  EXPECT_TRUE(CanWriteVersion(kDwg, kR2000));
  EXPECT_TRUE(CanWriteVersion(kDwg, 5));  // R14
}

TEST(OutputCheck, MessagesNameThePathOnALineOfItsOwnInBothLanguages) {
  const std::string out = "/home/me/plans/plan.dwg";
  for (platform::Language language : {platform::Language::English, platform::Language::French}) {
    platform::set_resource_language(language);
    EXPECT_EQ(DescribeOutputProblem(OutputProblem::None, out), "");
    for (OutputProblem p : {OutputProblem::SameAsInput, OutputProblem::IsFolder}) {
      const std::string text = DescribeOutputProblem(p, out);
      EXPECT_EQ(text.substr(text.size() - out.size() - 2), "\n\n" + out) << text;
      EXPECT_EQ(text.find(out), text.size() - out.size()) << "the path is given once: " << text;
    }
    for (OutputProblem p : {OutputProblem::NoFolder, OutputProblem::FolderNotWritable}) {
      const std::string text = DescribeOutputProblem(p, out);
      EXPECT_EQ(text.substr(text.size() - 16), "\n\n/home/me/plans") << text;
    }
    EXPECT_FALSE(DescribeOutputProblem(OutputProblem::Empty, out).empty());
    EXPECT_FALSE(DescribeOutputProblem(OutputProblem::VersionNotWritable, out).empty());
  }
  platform::set_resource_language(platform::Language::English);
  const std::string en = DescribeOutputProblem(OutputProblem::SameAsInput, out);
  platform::set_resource_language(platform::Language::French);
  const std::string fr = DescribeOutputProblem(OutputProblem::SameAsInput, out);
  platform::clear_resource_language();
  EXPECT_NE(en, fr);
}

}  // namespace

namespace {

// The input chooser's filter, matched as the desktop's file chooser matches (shell patterns, case
// by case): every picture name in any case passes, other files do not.
TEST(ChooserFilter, PicturesInAnyCasePassOthersDoNot) {
  std::vector<std::string> patterns;
  {
    const std::string all = InputPicturePatterns();
    size_t start = 0;
    for (size_t semi; (semi = all.find(';', start)) != std::string::npos; start = semi + 1)
      patterns.push_back(all.substr(start, semi - start));
    patterns.push_back(all.substr(start));
  }
  const auto shown = [&](const std::string& name) {
    for (const std::string& p : patterns)
      if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    return false;
  };
  struct Case {
    const char* name;
    bool shown;
  } cases[] = {
      {"plan.bmp", true},   {"PLAN.BMP", true},  {"x.jpg", true},     {"X.JPG", true},
      {"x.jpeg", true},     {"X.JPEG", true},    {"x.Jpeg", true},    {"scan.tif", true},
      {"scan.tiff", true},  {"SCAN.TIFF", true}, {"a.png", true},     {"a.PnG", true},
      {"a.gif", true},      {"A.GIF", true},     {"plan.dwg", false}, {"notes.txt", false},
      {"bmp", false},       {"a.bmp.txt", false}, {"a.jpgx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.name), c.shown) << c.name;
  EXPECT_EQ(AnyCasePattern("*.tif"), "*.[tT][iI][fF]");
}

TEST(ChooserFilter, ANameWithoutExtensionGetsTheTypes) {
  struct Case {
    const char* chosen;
    int type;
    const char* expected;
  } cases[] = {
      {"/home/me/plan", kFileTypeDwg, "/home/me/plan.dwg"},
      {"/home/me/plan", kFileTypeDxf, "/home/me/plan.dxf"},
      {"/home/me/plan.dwg", kFileTypeDwg, "/home/me/plan.dwg"},
      {"/home/me/plan.old", kFileTypeDxf, "/home/me/plan.old"},  // an extension of the user's own stays
      {"/home/my.dir/plan", kFileTypeDwg, "/home/my.dir/plan.dwg"},
      {"", kFileTypeDwg, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.chosen, c.type), c.expected) << c.chosen;
}

}  // namespace
