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
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/read/read_dwg.h"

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
