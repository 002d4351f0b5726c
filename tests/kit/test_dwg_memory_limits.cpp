// Saving under an address-space limit: a DWG file, whose objects are encoded and whose pages are
// compressed on several threads a window at a time, is either written whole or refused with the
// out-of-memory exception, whatever the limit; the process never dies of a signal.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>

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

enum Outcome { kWritten = 0, kOutOfMemory = 2, kOtherError = 3 };

// In a child process limited to `extra` bytes of address space beyond what it has: makes the
// drawing of `count` polylines, saves it in `version` and reads the file back.
[[maybe_unused]] int save_under_limit(std::size_t extra, kit::Version version = kit::Version::AC1021, int count = 2000) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{mapped_bytes() + extra, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherError);
        try {
            const auto db = polylines(count);
            const auto bytes = kit::dwg::database_bytes(*db, version);
            const auto back = kit::dwg::read_drawing(bytes);
            _exit(back.report.objects_read > count ? kWritten : kOtherError);
        } catch (const std::bad_alloc&) {
            _exit(kOutOfMemory);
        } catch (...) {
            _exit(kOtherError);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(DwgMemoryLimits, AnAC1021SaveIsWholeOrRunsOutOfMemoryCleanly) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    bool written = false, ran_out = false;
    for (std::size_t mb = 0; mb <= 140; mb += 4) {
        SCOPED_TRACE("limit " + std::to_string(mb) + " MB above the start");
        const int outcome = save_under_limit(mb << 20);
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
    std::vector<std::uint8_t> page(0x7400);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    for (int codec = 0; codec < 2; ++codec) {
        SCOPED_TRACE(codec == 0 ? "R2004 pages" : "R2007 pages");
        const pid_t child = fork();
        if (child == 0) {
            // Room for the output made before the heap is used up, so that the tables are the
            // only thing the compressor may need.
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
            const rlimit limit{mapped_bytes(), RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherError);
            // Every block the heap still has, taken.
            for (std::size_t size = std::size_t{1} << 20; size >= 16; size /= 2)
                while (std::malloc(size) != nullptr) {
                }
            state = 1;
            thread.join();
            _exit(state == 2 ? kWritten : state == 3 ? kOutOfMemory : kOtherError);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
        EXPECT_TRUE(WEXITSTATUS(status) == kWritten || WEXITSTATUS(status) == kOutOfMemory) << WEXITSTATUS(status);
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
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{mapped_bytes(), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherError);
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
            _exit(failed > 10000 ? kOutOfMemory : kOtherError);
        }
        _exit(kWritten);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kOutOfMemory);
#endif
}

// The other layouts, each from a drawing of several windows.
TEST(DwgMemoryLimits, SavesOfEveryLayoutAreWholeOrRunOutOfMemoryCleanly) {
#ifdef LINNET_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#else
    for (const kit::Version version : {kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1027}) {
        bool written = false, ran_out = false;
        for (std::size_t mb = 0; mb <= 200; mb += 8) {
            SCOPED_TRACE(std::string(kit::version_name(version)) + ", limit " + std::to_string(mb) + " MB above the start");
            const int outcome = save_under_limit(mb << 20, version, 4000);
            EXPECT_TRUE(outcome == kWritten || outcome == kOutOfMemory) << "outcome " << outcome << " (1000 + signal)";
            written = written || outcome == kWritten;
            ran_out = ran_out || outcome == kOutOfMemory;
        }
        EXPECT_TRUE(ran_out) << kit::version_name(version);
        EXPECT_TRUE(written) << kit::version_name(version);
    }
#endif
}

}  // namespace
