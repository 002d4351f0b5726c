// Options, colours, status and the small string and file-name helpers of the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "trace/options.h"
#include "trace/status.h"
#include "trace/stop.h"
#include "trace/util.h"

TEST(TraceOptions, DefaultsAreTheDocumentedOnes) {
  TraceOptions* o = trace_options_new();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->background, nullptr);
  EXPECT_EQ(o->color_count, 0u);
  EXPECT_FLOAT_EQ(o->sure_corner_angle, 60.0f);
  EXPECT_EQ(o->corner_window, 0u);
  EXPECT_FLOAT_EQ(o->corner_angle, 100.0f);
  EXPECT_FLOAT_EQ(o->fit_tolerance, 2.0f);
  EXPECT_EQ(o->smoothing_passes, 4u);
  EXPECT_EQ(o->line_revert_limit, 0.01f);
  EXPECT_FLOAT_EQ(o->straightness_limit, 1.0f);
  EXPECT_TRUE(o->merge_adjacent_corners);
  EXPECT_EQ(o->tangent_window, 0u);
  EXPECT_EQ(o->despeckle_passes, 0u);
  EXPECT_FLOAT_EQ(o->despeckle_tolerance_factor, 2.0f);
  EXPECT_FALSE(o->centerline);
  EXPECT_FALSE(o->keep_stroke_width);
  EXPECT_FLOAT_EQ(o->stroke_width_factor, 6.0f);
  trace_options_free(o);
}

TEST(TraceOptions, CopiesOwnTheirBackground) {
  TraceOptions* o = trace_options_new();
  o->background = rgb_new(0, 0, 0);
  o->centerline = true;
  TraceOptions* c = trace_options_copy(o);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->background, o->background);
  EXPECT_TRUE(rgb_equal(c->background, o->background));
  EXPECT_TRUE(c->centerline);
  trace_options_free(o);  // the copy's colour must survive its source
  EXPECT_EQ(c->background->red, 0);
  trace_options_free(c);
  EXPECT_EQ(trace_options_copy(nullptr), nullptr);

  ReaderOptions* r = reader_options_new();
  r->background = rgb_new(1, 2, 3);
  ReaderOptions* rc = reader_options_copy(r);
  EXPECT_TRUE(rgb_equal(r->background, rc->background));
  reader_options_free(r);
  reader_options_free(rc);

  WriterOptions* w = writer_options_new();
  EXPECT_EQ(w->dpi, 72u);
  w->dpi = 300;
  WriterOptions* wc = writer_options_copy(w);
  EXPECT_EQ(wc->dpi, 300u);
  writer_options_free(w);
  writer_options_free(wc);
}

TEST(Rgb, EqualityTreatsNullAsNoColour) {
  Rgb* a = rgb_new(10, 20, 30);
  Rgb* b = rgb_copy(a);
  Rgb* c = rgb_new(10, 20, 31);
  EXPECT_TRUE(rgb_equal(a, a));
  EXPECT_TRUE(rgb_equal(a, b));
  EXPECT_FALSE(rgb_equal(a, c));
  EXPECT_FALSE(rgb_equal(a, nullptr));
  EXPECT_FALSE(rgb_equal(nullptr, a));
  EXPECT_TRUE(rgb_equal(nullptr, nullptr));
  EXPECT_EQ(rgb_copy(nullptr), nullptr);
  rgb_free(a);
  rgb_free(b);
  rgb_free(c);
}

namespace {
struct Seen {
  std::string text;
  int type = 0;
  int calls = 0;
};
void record(const char* text, int type, void* data) {
  Seen* s = static_cast<Seen*>(data);
  s->text = text;
  s->type = type;
  ++s->calls;
}
}  // namespace

TEST(TraceStatus, ReportsThroughTheCallbackAndFatalStaysFatal) {
  Seen seen;
  TraceStatus status = trace_status_new(record, &seen);
  EXPECT_EQ(status.type, TRACE_MSG_NONE);
  EXPECT_FALSE(trace_status_has_fatal(&status));

  trace_status_warning(&status, "careful");
  EXPECT_EQ(status.type, TRACE_MSG_WARNING);
  EXPECT_EQ(seen.text, "careful");
  EXPECT_EQ(seen.type, TRACE_MSG_WARNING);

  trace_status_fatal(&status, "broken");
  EXPECT_TRUE(trace_status_has_fatal(&status));
  EXPECT_EQ(seen.type, TRACE_MSG_FATAL);

  // A warning after a fatal message is still passed on but does not hide the failure.
  trace_status_warning(&status, "later");
  EXPECT_TRUE(trace_status_has_fatal(&status));
  EXPECT_EQ(seen.text, "later");
  EXPECT_EQ(seen.calls, 3);

  // No callback and no status are both fine.
  TraceStatus quiet = trace_status_new(nullptr, nullptr);
  trace_status_fatal(&quiet, "x");
  EXPECT_TRUE(trace_status_has_fatal(&quiet));
  trace_status_fatal(nullptr, "x");
  trace_status_warning(nullptr, "x");
  EXPECT_FALSE(trace_status_has_fatal(nullptr));
}

TEST(FileSuffix, FindsTheSuffixOfTheLastPathComponent) {
  struct Case {
    const char* name;
    const char* suffix;  // null: no suffix
  } cases[] = {
      {"image.bmp", "bmp"},
      {"archive.tar.gz", "gz"},
      {"ends.with.", ""},
      {"plain", nullptr},
      {"/home/u/v1.2/scan", nullptr},
      {"C:\\scans.old\\scan", nullptr},
      {"C:\\scans.old\\scan.BMP", "BMP"},
      {"/home/u/v1.2/scan.tif", "tif"},
      {"mixed\\dir.x/file", nullptr},
      {"mixed/dir.x\\file", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const char* got = file_suffix(c.name);
    if (c.suffix == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_STREQ(got, c.suffix) << c.name;
    }
  }
  EXPECT_EQ(file_suffix(nullptr), nullptr);
}

TEST(SuffixHelpers, AddReplaceAndStrip) {
  const char* named = "a.txt";
  EXPECT_EQ(add_default_suffix(named, "bmp"), named);
  const char* added = add_default_suffix("a", "bmp");
  EXPECT_STREQ(added, "a.bmp");
  std::free(const_cast<char*>(added));

  char* replaced = replace_suffix("dir/a.txt", "bmp");
  EXPECT_STREQ(replaced, "dir/a.bmp");
  std::free(replaced);
  replaced = replace_suffix("dir.d/a", "bmp");
  EXPECT_STREQ(replaced, "dir.d/a.bmp");
  std::free(replaced);

  const char* bare = "noext";
  EXPECT_EQ(strip_suffix(bare), bare);
  EXPECT_EQ(strip_suffix(".hidden"), nullptr);
  const char* stripped = strip_suffix("dir/a.b.c");
  EXPECT_STREQ(stripped, "dir/a.b");
  std::free(const_cast<char*>(stripped));
}

TEST(SubstringCopy, ClampsTheEndAndSharesTheEmptyString) {
  char* tail = substring_copy("abc", 1, 10);
  EXPECT_STREQ(tail, "bc");
  std::free(tail);
  char* mid = substring_copy("abcdef", 2, 3);
  EXPECT_STREQ(mid, "cd");
  std::free(mid);
  EXPECT_EQ(substring_copy("abc", 2, 1), shared_empty_string);
  EXPECT_EQ(substring_copy("", 0, 5), shared_empty_string);

  char* joined = join3("a", "", "bc");
  EXPECT_STREQ(joined, "abc");
  std::free(joined);
}

TEST(EqualIgnoringCase, ComparesWholeStringsCaseBlind) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"BMP", "bmp", true},   {"bMp", "BmP", true},   {"bmp", "bmpx", false},
      {"bmpx", "bmp", false}, {"", "", true},         {"tga", "tgb", false},
      {"\xC4\xE9", "\xC4\xE9", true},  // bytes above 127 are passed to tolower as unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(equal_ignoring_case(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_FALSE(equal_ignoring_case(nullptr, ""));
  EXPECT_FALSE(equal_ignoring_case("", nullptr));

  EXPECT_TRUE(equal_ignoring_case_n("BMPX", "bmpy", 3));
  EXPECT_FALSE(equal_ignoring_case_n("BMPX", "bmpy", 4));
  EXPECT_TRUE(equal_ignoring_case_n("ab", "AB", 10));  // both end before n
  EXPECT_FALSE(equal_ignoring_case_n("ab", "ABC", 10));
  EXPECT_TRUE(equal_ignoring_case_n("x", "y", 0));
  EXPECT_FALSE(equal_ignoring_case_n(nullptr, "y", 0));
}

TEST(ParsePositiveNumber, AcceptsZeroAndEndsTheProcessOnNegatives) {
  EXPECT_EQ(parse_positive_number("0"), 0);
  EXPECT_EQ(parse_positive_number("42"), 42);
  EXPECT_EXIT(parse_positive_number("-3"), testing::ExitedWithCode(1),
              "fatal: I expected a positive number, not -3\\.");
}

TEST(FileHelpers, DashIsStandardInputAndFailuresExitWithErrno) {
  EXPECT_EQ(open_file_or_exit("-", "rb"), stdin);
  close_file_or_exit(stdin, "-");  // nothing happens to the standard input
  EXPECT_EXIT(open_file_or_exit("/nonexistent/dir/file", "rb"), testing::ExitedWithCode(ENOENT),
              "/nonexistent/dir/file");
  EXPECT_STREQ(library_home_text(), "web");
  flush_trace_log();  // unset: nothing to flush, nothing written
  trace_log_printf("never shown %d\n", 1);
}

TEST(StopObject, TestsBothPointersAndTheFlag) {
  EXPECT_FALSE(stop_requested(nullptr));
  StopObject stop;
  EXPECT_FALSE(stop_requested(&stop));  // no thread object yet
  StopFlagHolder thread;
  stop.m_pThread = &thread;
  EXPECT_FALSE(stop_requested(&stop));
  thread.m_bStop = 1;
  EXPECT_TRUE(stop_requested(&stop));
}
