// The profile file: values survive a reopen, a bad file or entry reads as absent and is never
// overwritten, writes land whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace fs = std::filesystem;
using platform::Profile;

namespace {

class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("linnet-profile-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name = "linnet.ini") const { return (dir_ / name).string(); }

  // Writes a profile file by hand; when LINNET_PROFILE_CORPUS names a folder the text is also left
  // there as a seed for the profile fuzzer.
  std::string write_text(const std::string& text, const std::string& name = "linnet.ini") const {
    static int serial = 0;
    if (const char* corpus = std::getenv("LINNET_PROFILE_CORPUS"); corpus && *corpus)
      std::ofstream(std::string(corpus) + "/seed-" + std::to_string(serial++) + ".ini", std::ios::binary) << text;
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

  std::string read_text(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

const std::vector<std::uint8_t> kColumnState = {0x03, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x10, 0x27, 0x00, 0x0A};

TEST_F(ProfileTest, ValuesSurviveAReopenAndWritesKeepTheOtherEntries) {
  {
    Profile p(path("sub/folder/linnet.ini"));  // the folders are made by the first write
    EXPECT_TRUE(p.usable());
    EXPECT_TRUE(p.write_binary("ListCtrls", "1011", kColumnState.data(), kColumnState.size()));
    EXPECT_TRUE(p.write_int("options", "Enable Double Buffer", -7));
    EXPECT_TRUE(p.write_string("Files", "Last", "/home/ann/plans 2024/été.png"));
    EXPECT_TRUE(p.write_string("Files", "Raw", "$HOME/x"));
  }
  Profile again(path("sub/folder/linnet.ini"));
  EXPECT_EQ(again.get_binary("ListCtrls", "1011"), kColumnState);
  EXPECT_EQ(again.get_int("options", "Enable Double Buffer", 1), -7);
  EXPECT_EQ(again.get_string("Files", "Last", ""), "/home/ann/plans 2024/été.png");
  EXPECT_EQ(again.get_string("Files", "Raw", ""), "$HOME/x");  // values are never expanded
  // Only the profile is in the folder: the temporary file of each write was renamed over it.
  EXPECT_EQ(files_in(dir_ / "sub/folder"), std::vector<std::string>{"linnet.ini"});

  // A later write changes one entry and keeps the rest.
  EXPECT_TRUE(again.write_int("options", "Enable Double Buffer", 0));
  Profile third(path("sub/folder/linnet.ini"));
  EXPECT_EQ(third.get_int("options", "Enable Double Buffer", 1), 0);
  EXPECT_EQ(third.get_binary("ListCtrls", "1011"), kColumnState);
}

TEST_F(ProfileTest, AbsentFileSectionOrEntryGivesTheDefault) {
  Profile missing(path("nothing-here.ini"));
  EXPECT_TRUE(missing.usable());
  EXPECT_EQ(missing.get_int("options", "Enable Double Buffer", 1), 1);
  EXPECT_EQ(missing.get_string("options", "x", "dflt"), "dflt");
  EXPECT_EQ(missing.get_binary("ListCtrls", "1011"), std::nullopt);
  EXPECT_FALSE(fs::exists(path("nothing-here.ini")));  // reading never creates the file

  Profile p(write_text("[options]\nother=3\n"));
  EXPECT_EQ(p.get_int("options", "Enable Double Buffer", 1), 1);
  EXPECT_EQ(p.get_int("elsewhere", "other", 5), 5);
  EXPECT_EQ(p.get_int("options", "other", 5), 3);
}

// Whatever the file holds, reading gives either the value or the default, and the entries that do
// parse are still read.
TEST_F(ProfileTest, BadEntriesReadAsAbsent) {
  static const char text[] =
      "garbage line without equals\n"
      "[options\n"
      "[ListCtrls]\n"
      "1011=not base64!\n"
      "1012=QUJ\n"                          // cut-off group
      "1013=\n"                             // empty value
      "1014=AAEC\n"                         // valid: 00 01 02
      "[options]\n"
      "word=abc\n"
      "huge=99999999999999999999\n"
      "big=4294967296\n"
      "neg=-2147483648\n"
      "spaced=  42  \n"
      "[strings]\n"
      "latin=\xE9t\xE9\n"                   // not UTF-8
      "[after]\n"
      "ok=5\n";
  Profile p(write_text(std::string(std::begin(text), std::end(text) - 1)));
  EXPECT_TRUE(p.usable());
  for (const char* entry : {"1011", "1012", "1013", "9999"}) EXPECT_EQ(p.get_binary("ListCtrls", entry), std::nullopt) << entry;
  EXPECT_EQ(p.get_binary("ListCtrls", "1014"), (std::vector<std::uint8_t>{0, 1, 2}));
  struct IntCase {
    const char* entry;
    int expected;
  } ints[] = {{"word", 11}, {"huge", 11}, {"big", 11}, {"neg", -2147483647 - 1}, {"spaced", 42}};
  for (const IntCase& c : ints) EXPECT_EQ(p.get_int("options", c.entry, 11), c.expected) << c.entry;
  (void)p.get_string("strings", "latin", "");  // whatever it decodes to, it does not crash
  EXPECT_EQ(p.get_int("after", "ok", 0), 5);

  // A byte that is not UTF-8 is kept as it was when the profile is written again.
  EXPECT_TRUE(p.write_int("after", "ok", 6));
  EXPECT_NE(read_text(path()).find("latin=\xE9t\xE9\n"), std::string::npos);
}

TEST_F(ProfileTest, UnusableFileIsReadAsEmptyAndNeverOverwritten) {
  fs::create_directories(dir_ / "a-folder.ini");
  const std::string big = "[options]\nx=1\n" + std::string(Profile::max_file_bytes, '#');
  const std::string big_path = write_text(big, "big.ini");
  const std::string nul = std::string("[options]\nx=1\ny=a") + '\0' + "b\n";
  const std::string nul_path = write_text(nul, "nul.ini");
  for (const std::string& file : {path("a-folder.ini"), big_path, nul_path}) {
    Profile p(file);
    EXPECT_FALSE(p.usable()) << file;
    EXPECT_EQ(p.get_int("options", "x", 9), 9) << file;
    EXPECT_FALSE(p.write_int("options", "x", 2)) << file;
  }
  EXPECT_EQ(read_text(big_path), big);
  EXPECT_EQ(read_text(nul_path), nul);
  EXPECT_TRUE(fs::is_directory(dir_ / "a-folder.ini"));

  // Exactly at the limit the file is still read.
  const std::string head = "[options]\nx=1\n";
  Profile at_limit(write_text(head + std::string(Profile::max_file_bytes - head.size(), '#'), "limit.ini"));
  EXPECT_TRUE(at_limit.usable());
  EXPECT_EQ(at_limit.get_int("options", "x", 9), 1);
}

TEST_F(ProfileTest, FailedWriteKeepsTheOldFile) {
  const std::string file = write_text("[options]\nx=1\n");
  Profile p(file);
  chmod(dir_.c_str(), 0500);  // the folder refuses the temporary file (root ignores this)
  const bool written = p.write_int("options", "x", 2);
  chmod(dir_.c_str(), 0700);
  if (!written) {
    EXPECT_EQ(read_text(file), "[options]\nx=1\n");
  }
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"linnet.ini"});
}

TEST_F(ProfileTest, NamesThatWouldBePathsAreRefused) {
  Profile p(path());
  struct Case {
    const char* section;
    const char* entry;
  } cases[] = {{"", "x"}, {"a", ""}, {"a/b", "x"}, {"a", "../x"}, {"a", "/x"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(p.write_int(c.section, c.entry, 1)) << c.section << " " << c.entry;
    EXPECT_FALSE(p.write_string(c.section, c.entry, "v"));
    EXPECT_FALSE(p.write_binary(c.section, c.entry, kColumnState.data(), kColumnState.size()));
    EXPECT_EQ(p.get_int(c.section, c.entry, 4), 4);
  }
  EXPECT_FALSE(fs::exists(path()));
}

TEST(ProfilePath, FollowsTheConfigurationFolderAndTheProgramName) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string xdg_copy = saved_xdg ? saved_xdg : "", home_copy = saved_home ? saved_home : "";
  struct Case {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    const char* program;
    const char* expected;
  } cases[] = {
      {"/cfg", "/home/ann", "linnet", "/cfg/linnet.ini"},
      {"relative", "/home/ann", "linnet", "/home/ann/.config/linnet.ini"},
      {nullptr, "/home/ann", "linnet", "/home/ann/.config/linnet.ini"},
      {"", "/home/ann", "linnet", "/home/ann/.config/linnet.ini"},
      {nullptr, nullptr, "linnet", ""},
      {"/cfg", "/home/ann", "", ""},
      {"/cfg", "/home/ann", "../evil", ""},
  };
  for (const Case& c : cases) {
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    EXPECT_EQ(Profile::default_path(c.program), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << c.program;
  }
  if (saved_xdg) setenv("XDG_CONFIG_HOME", xdg_copy.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (saved_home) setenv("HOME", home_copy.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
