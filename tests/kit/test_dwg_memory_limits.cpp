// Saving under an address-space limit: a DWG file, whose objects are encoded and whose pages are
// compressed on several threads a window at a time, is either written whole or refused with the
// out-of-memory exception, whatever the limit; the process never dies of a signal. Each limit is
// set in a fresh process (this program run again for the Child test), whose address space holds
// only what a process starts with: one forked from this process would also hold the free heap
// and the threads' arenas the tests before it left, room enough under any limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "fresh_process.h"

#include "kit/database.h"
#include "kit/dwg/codec/lz77_2004.h"
#include "kit/dwg/codec/r2007_codec.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/parallel.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LINNET_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define LINNET_UNDER_SANITIZER 1
#endif
#endif

namespace {

// The address space the process has mapped, in bytes.
std::size_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// `count` polylines of 100 vertices on four true-colour layers: pages enough for every thread
// (and from 3,000 on, more than one window of the encoder).
std::unique_ptr<kit::Database> polylines(int count = 2000) {
    auto db = std::make_unique<kit::Database>();
    kit::Handle layers[4];
    for (int i = 0; i < 4; ++i)
        layers[i] = db->add_layer("Layer" + std::to_string(i + 1), kit::Color::from_rgb(static_cast<std::uint8_t>(60 * i), 100, 200));
    for (int p = 0; p < count; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layers[p % 4];
        for (int v = 0; v < 100; ++v) pl->vertices.push_back({p * 0.731 + v / 7.0, v * 0.377 + p / 3.0});
        db->add_entity(std::move(pl));
    }
    db->zoom_extents(1.02);
    return db;
}

// The child's exit codes, apart from those of a test program that ran no test or failed one.
enum Outcome { kWritten = 10, kOutOfMemory = 12, kOtherError = 13 };

// Makes the drawing of `count` polylines, saves it in `version` and reads the file back, all under
// a limit of `extra` bytes of address space beyond what the process holds.
[[maybe_unused]] Outcome save_under_limit(std::size_t extra, kit::Version version, int count) {
    test_support::map_stack();
    const rlimit limit{mapped_bytes() + extra, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return kOtherError;
    try {
        const auto db = polylines(count);
        const auto bytes = kit::dwg::database_bytes(*db, version);
        const auto back = kit::dwg::read_drawing(bytes);
        return back.report.objects_read > count ? kWritten : kOtherError;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kOtherError;
    }
}

// The compressor of R2004 (codec 0) or R2007 (codec 1) pages started on a fresh thread once the
// heap has nothing left.
[[maybe_unused]] Outcome compress_with_no_memory_left(int codec) {
    std::vector<std::uint8_t> page(0x7400);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    // Room for the output made before the heap is used up, so that the tables are the only thing
    // the compressor may need.
    std::vector<std::uint8_t> out;
    out.reserve(2 * page.size() + 4096);
    std::atomic<int> state{0};  // 1: go; 2: compressed; 3: out of memory
    std::thread thread([&] {
        while (state.load() == 0) std::this_thread::yield();
        try {
            if (codec == 0)
                kit::dwg::lz77_compress_append(page, out);
            else
                kit::dwg::r2007::compress(page, out);
            state = 2;
        } catch (const std::bad_alloc&) {
            state = 3;
        }
    });
    test_support::map_stack();
    const rlimit limit{mapped_bytes(), RLIM_INFINITY};
    // (The thread runs: the process ends here, not by a return.)
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherError);
    // Every block the heap still has, taken.
    for (std::size_t size = std::size_t{1} << 20; size >= 16; size /= 2)
        while (std::malloc(size) != nullptr) {
        }
    state = 1;
    thread.join();
    return state == 2 ? kWritten : state == 3 ? kOutOfMemory : kOtherError;
}

// Twelve thousand pieces of work, of which all but the first fail for want of memory.
[[maybe_unused]] Outcome fail_thousands_of_pieces() {
    test_support::map_stack();
    const rlimit limit{mapped_bytes(), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return kOtherError;
    std::size_t failed = 0;
    try {
        kit::run_in_parallel(12000, 1, [&](std::size_t i) {
            if (i == 0) {
                // Every block the heap still has, taken: the pieces after this one fail.
                for (std::size_t size = std::size_t{1} << 20; size >= 16; size /= 2)
                    while (std::malloc(size) != nullptr) {
                    }
                return;
            }
            if (std::malloc(64) == nullptr) {
                ++failed;
                throw std::bad_alloc();
            }
        });
    } catch (const std::bad_alloc&) {
        return failed > 10000 ? kOutOfMemory : kOtherError;
    }
    return kWritten;
}

constexpr const char* kChildVariable = "LINNET_LIMIT_CHILD";

// The child's side: runs only when the tests below start it, with what to run in the variable
// ("save <version> <polylines> <bytes above the start>", "compress <codec>" or "pieces"), and
// ends the process with the outcome.
TEST(DwgMemoryLimits, Child) {
    const char* spec = std::getenv(kChildVariable);
    if (spec == nullptr) GTEST_SKIP() << "run by the other DwgMemoryLimits tests";
#ifndef LINNET_UNDER_SANITIZER
    std::istringstream in(spec);
    std::string what;
    in >> what;
    if (what == "save") {
        std::string version;
        int count = 0;
        std::size_t extra = 0;
        in >> version >> count >> extra;
        const auto v = kit::version_from_name(version);
        _exit(v && count > 0 ? save_under_limit(extra, *v, count) : kOtherError);
    }
    if (what == "compress") {
        int codec = -1;
        in >> codec;
        _exit(codec == 0 || codec == 1 ? compress_with_no_memory_left(codec) : kOtherError);
    }
    if (what == "pieces") _exit(fail_thousands_of_pieces());
#endif
    _exit(kOtherError);
}

// The outcome of the child given `spec`; 1000 + the signal that ended it, or -1 when it could not
// be started.
[[maybe_unused]] int in_fresh_process(const std::string& spec) {
    const int status = test_support::run_in_fresh_process("DwgMemoryLimits.Child", kChildVariable, spec);
    if (status == -1) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// In a fresh process limited to `extra` bytes of address space beyond what it holds: makes the
// drawing of `count` polylines, saves it in `version` and reads the file back.
[[maybe_unused]] int save_in_fresh_process(std::size_t extra, kit::Version version = kit::Version::AC1021, int count = 2000) {
    return in_fresh_process(std::string("save ") + kit::version_name(version) + " " + std::to_string(count) + " " +
                            std::to_string(extra));
}

TEST(DwgMemoryLimits, AnAC1021SaveIsWholeOrRunsOutOfMemoryCleanly) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    bool written = false, ran_out = false;
    for (std::size_t mb = 0; mb <= 140; mb += 4) {
        SCOPED_TRACE("limit " + std::to_string(mb) + " MB above the start");
        const int outcome = save_in_fresh_process(mb << 20);
        EXPECT_TRUE(outcome == kWritten || outcome == kOutOfMemory) << "outcome " << outcome << " (1000 + signal)";
        written = written || outcome == kWritten;
        ran_out = ran_out || outcome == kOutOfMemory;
    }
    // The limits reach from too little to enough.
    EXPECT_TRUE(ran_out);
    EXPECT_TRUE(written);
#endif
}

// The compressors keep their match tables from one page to the next. A thread of a save that
// meets a heap with nothing left, on its first page, gets the out-of-memory exception (or works
// with tables kept from before); it does not end the process, as the C library does when it
// cannot note a per-thread object's destructor.
TEST(DwgMemoryLimits, ACompressorOnAFreshThreadWithNoMemoryLeftThrowsOrWorks) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    for (int codec = 0; codec < 2; ++codec) {
        SCOPED_TRACE(codec == 0 ? "R2004 pages" : "R2007 pages");
        const int outcome = in_fresh_process("compress " + std::to_string(codec));
        EXPECT_TRUE(outcome == kWritten || outcome == kOutOfMemory) << "outcome " << outcome << " (1000 + signal)";
    }
#endif
}

// When memory runs out, every piece of work shared between threads may fail at once, and each
// exception is then made in the runtime's small store for exceptions thrown without memory.
// Thousands of failures give the first one, as ever, without ending the process.
TEST(DwgMemoryLimits, ThousandsOfPiecesFailingForWantOfMemoryGiveTheFirstFailure) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    EXPECT_EQ(in_fresh_process("pieces"), kOutOfMemory) << "(1000 + signal)";
#endif
}

// The other layouts, each from a drawing of several windows; a test for each, so that each runs
// far from its timeout.
class DwgLayoutMemoryLimits : public ::testing::TestWithParam<kit::Version> {};

TEST_P(DwgLayoutMemoryLimits, SavesAreWholeOrRunOutOfMemoryCleanly) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    const kit::Version version = GetParam();
    bool written = false, ran_out = false;
    for (std::size_t mb = 0; mb <= 200; mb += 8) {
        SCOPED_TRACE("limit " + std::to_string(mb) + " MB above the start");
        const int outcome = save_in_fresh_process(mb << 20, version, 4000);
        EXPECT_TRUE(outcome == kWritten || outcome == kOutOfMemory) << "outcome " << outcome << " (1000 + signal)";
        written = written || outcome == kWritten;
        ran_out = ran_out || outcome == kOutOfMemory;
    }
    EXPECT_TRUE(ran_out);
    EXPECT_TRUE(written);
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, DwgLayoutMemoryLimits,
                         ::testing::Values(kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1027),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

}  // namespace
