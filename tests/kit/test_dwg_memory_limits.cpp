// Saving under an address-space limit: an AC1021 file, whose pages are compressed on several
// threads, is either written whole or refused with the out-of-memory exception, whatever the
// limit; the process never dies of a signal.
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

// 2,000 polylines of 100 vertices on four true-colour layers: pages enough for every thread.
std::unique_ptr<kit::Database> polylines() {
    auto db = std::make_unique<kit::Database>();
    kit::Handle layers[4];
    for (int i = 0; i < 4; ++i)
        layers[i] = db->add_layer("Layer" + std::to_string(i + 1), kit::Color::from_rgb(static_cast<std::uint8_t>(60 * i), 100, 200));
    for (int p = 0; p < 2000; ++p) {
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
// drawing, saves it as AC1021 and reads the file back.
[[maybe_unused]] int save_under_limit(std::size_t extra) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{mapped_bytes() + extra, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(kOtherError);
        try {
            const auto db = polylines();
            const auto bytes = kit::dwg::database_bytes(*db, kit::Version::AC1021);
            const auto back = kit::dwg::read_drawing(bytes);
            _exit(back.report.objects_read > 2000 ? kWritten : kOtherError);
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

}  // namespace
