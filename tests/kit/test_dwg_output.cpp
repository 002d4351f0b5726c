// The DWG writer's output: bytes written as they are made, moved where a structure before them
// turns out larger or smaller than its room, and a file that cannot be written failing the save
// with the old file kept, wherever the write fails.
#include "kit/database.h"
#include "kit/dwg/write/file_output.h"
#include "kit/dwg/write/from_database.h"
#include "kit/dwg/write/r2007_file.h"
#include "kit/dwg/write/spare_buffers.h"
#include "kit/error.h"
#include "kit/r2007_decoders.h"
#include "kit/save.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;
namespace dwg = kit::dwg;
namespace r2007 = kit::dwg::r2007;

namespace {

std::vector<std::uint8_t> numbered(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// The whole of a stream's file.
std::vector<std::uint8_t> contents(std::FILE* f) {
    std::fflush(f);
    std::vector<std::uint8_t> all;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) all.push_back(static_cast<std::uint8_t>(c));
    return all;
}

fs::path folder(const char* name) {
    const fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_test_files" / "dwg_output" / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::vector<std::uint8_t> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

// Tails moved later and earlier, short and longer than the pieces they are copied in, from the
// start and from the middle: the bytes before stay, the tail comes out whole at its new place and
// a gap it leaves is zero; in memory and in a file alike.
TEST(DwgOutput, MovedTailsKeepTheirBytesAndLeaveZerosBehind) {
    struct Case {
        std::size_t size, from;
        std::int64_t by;
    };
    const Case cases[] = {
        {100, 40, 8},        {100, 40, -8},      {100, 0, 3},        {100, 100, 16},  {100, 60, -60},
        {3000000, 1152, 2048}, {3000000, 5248, -4096}, {3000000, 10, 2500000}, {3000000, 2999999, -2999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.from) + " by " + std::to_string(c.by));
        const auto bytes = numbered(c.size, static_cast<unsigned>(c.size + c.from));
        std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.from));
        if (c.by < 0) expected.resize(c.from - static_cast<std::size_t>(-c.by));
        else expected.resize(c.from + static_cast<std::size_t>(c.by), 0);
        expected.insert(expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.from), bytes.end());

        dwg::MemoryOutput memory;
        memory.write(bytes);
        memory.move_tail(c.from, c.by);
        EXPECT_EQ(memory.size(), expected.size());
        EXPECT_TRUE(memory.bytes() == expected);

        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
        ASSERT_NE(file, nullptr);
        dwg::StreamOutput stream(file.get(), "the test file");
        stream.write(bytes);
        stream.move_tail(c.from, c.by);
        // Written on after the move, at its end.
        const std::uint8_t more[3] = {7, 8, 9};
        stream.write(more);
        auto expected_more = expected;
        expected_more.insert(expected_more.end(), more, more + 3);
        EXPECT_EQ(stream.size(), expected_more.size());
        EXPECT_TRUE(contents(file.get()) == expected_more);
    }
    dwg::MemoryOutput out;
    out.write(numbered(10, 1));
    EXPECT_THROW(out.move_tail(4, -5), std::logic_error);
    EXPECT_THROW(out.write_at(8, numbered(3, 2)), std::logic_error);
}

// The page maps of an AC1021 file stand before its data pages and take a size known only at the
// end. Whether the pages are held until the end or written after room guessed too small or too
// large, the file is the same, and it reads back.
TEST(DwgOutput, AnyGuessOfTheR2007PageMapsGivesTheSameFile) {
    std::vector<r2007::Section> sections;
    sections.push_back({"AcDb:AppInfo", numbered(300, 1), false, 0x300});
    // Barely compressible data: a page of coded data each 0xF800 bytes, 120 of them.
    sections.push_back({"AcDb:AcDbObjects", numbered(120 * 0xF800 - 1000, 2)});
    sections.push_back({"AcDb:Handles", numbered(5000, 3)});
    sections.push_back({"AcDb:Header", numbered(800, 4), true, 0x800});
    const auto whole = r2007::write_file(sections, {});
    const auto read = r2007_test::read_file(whole.file);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.sections.size(), sections.size() + 1);
    for (std::size_t i = 0; i < sections.size(); ++i) EXPECT_EQ(read.sections[i].data, sections[i].data) << sections[i].name;

    for (const std::size_t expected_pages : {std::size_t{0}, std::size_t{124}, std::size_t{5000}}) {
        for (const std::size_t held : {std::size_t{0}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::to_string(expected_pages) + " pages expected, " + std::to_string(held) + " bytes held");
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
            ASSERT_NE(file, nullptr);
            dwg::StreamOutput out(file.get(), "the test file");
            r2007::FileWriter writer({}, out, expected_pages, held);
            for (const auto& s : sections) writer.add(s);
            const auto pages = writer.finish();
            EXPECT_EQ(pages.size(), whole.pages.size());
            EXPECT_TRUE(contents(file.get()) == whole.file);
        }
    }
}

// A write that fails (here at a file-size limit, as on a full disk) fails the save with the error
// of the system, wherever in the file it comes: in the file header, among the objects or at the
// end. The old file stays as it was and nothing is left beside it. Under a limit the file fits
// in, the save gives the file made in memory.
TEST(DwgOutput, AWriteFailingAnywhereFailsTheSaveAndKeepsTheOldFile) {
    const fs::path dir = folder("write_fails");
    kit::Database db;
    const kit::Handle layer = db.add_layer("Layer1", kit::Color::from_rgb(10, 200, 30));
    std::mt19937 rng(5);
    for (int p = 0; p < 300; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        for (int v = 0; v < 400; ++v) pl->vertices.push_back({static_cast<double>(rng() % 100000) / 7.0, static_cast<double>(rng() % 100000) / 3.0});
        db.add_entity(std::move(pl));
    }
    db.audit(true);
    for (const kit::Version version : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                                       kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027}) {
        SCOPED_TRACE(kit::version_name(version));
        const auto in_memory = dwg::database_bytes(db, version);
        ASSERT_GT(in_memory.size(), 200000u);
        const fs::path target = dir / "drawing.dwg";
        for (const std::size_t limit : {std::size_t{100}, std::size_t{4096}, in_memory.size() / 2, in_memory.size() - 1,
                                        in_memory.size()}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            { std::ofstream(target) << "precious"; }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const struct rlimit most {limit, limit};
                if (setrlimit(RLIMIT_FSIZE, &most) != 0) _exit(3);
                try {
                    kit::save(db, target.string(), kit::FileType::Dwg, version);
                } catch (const kit::Error& e) {
                    _exit(e.code() == kit::ErrorCode::FileError && std::string(e.what()).find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2);
                } catch (...) {
                    _exit(2);
                }
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
            if (limit >= in_memory.size()) {
                EXPECT_EQ(WEXITSTATUS(status), 1) << "0: refused, 2: another error, 3: no limit";
                EXPECT_TRUE(slurp(target) == in_memory);
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: another error, 3: no limit";
                EXPECT_EQ(slurp(target), std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        }
        fs::remove(target);
    }
}

// A save asked to stop ends with the Cancelled error wherever in the file the stop comes: at the
// save's first look, half way, or at its last look before the file is complete. The old file stays
// as it was and nothing is left beside it; a test that never says stop gives the whole file. DXF
// and every DWG version.
TEST(DwgOutput, ASaveStoppedAnywhereKeepsTheOldFileAndLeavesNothing) {
    const fs::path dir = folder("save_stopped");
    kit::Database db;
    const kit::Handle layer = db.add_layer("Layer1", kit::Color::from_rgb(10, 200, 30));
    std::mt19937 rng(9);
    for (int p = 0; p < 600; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        for (int v = 0; v < 400; ++v) pl->vertices.push_back({static_cast<double>(rng() % 100000) / 7.0, static_cast<double>(rng() % 100000) / 3.0});
        db.add_entity(std::move(pl));
    }
    db.audit(true);
    // The same bytes from every save, to compare.
    db.header().fix_clock(2460311.0);
    struct Kind {
        kit::FileType type;
        kit::Version version;
    };
    for (const Kind kind : {Kind{kit::FileType::Dxf, kit::Version::AC1015}, Kind{kit::FileType::Dxf, kit::Version::AC1027},
                            Kind{kit::FileType::Dwg, kit::Version::AC1014}, Kind{kit::FileType::Dwg, kit::Version::AC1015},
                            Kind{kit::FileType::Dwg, kit::Version::AC1018}, Kind{kit::FileType::Dwg, kit::Version::AC1021},
                            Kind{kit::FileType::Dwg, kit::Version::AC1024}, Kind{kit::FileType::Dwg, kit::Version::AC1027}}) {
        SCOPED_TRACE(std::string(kind.type == kit::FileType::Dxf ? "DXF " : "DWG ") + kit::version_name(kind.version));
        const fs::path target = dir / "drawing";
        // How often the whole save looks.
        int looks = 0;
        kit::save(db, target.string(), kind.type, kind.version, [&looks] {
            ++looks;
            return false;
        });
        const std::vector<std::uint8_t> whole = slurp(target);
        ASSERT_GE(looks, 2) << "a file of a few megabytes is looked at on the way";
        for (const int stop_at : {1, looks / 2, looks}) {
            SCOPED_TRACE("stopped at look " + std::to_string(stop_at) + " of " + std::to_string(looks));
            { std::ofstream(target) << "precious"; }
            int seen = 0;
            try {
                kit::save(db, target.string(), kind.type, kind.version, [&] { return ++seen >= stop_at; });
                ADD_FAILURE() << "the save ran to its end";
            } catch (const kit::Error& e) {
                EXPECT_EQ(e.code(), kit::ErrorCode::Cancelled) << e.what();
            }
            EXPECT_EQ(seen, stop_at) << "the save looked again after it was told to stop";
            EXPECT_EQ(slurp(target), std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        }
        kit::save(db, target.string(), kind.type, kind.version, [] { return false; });
        EXPECT_TRUE(slurp(target) == whole) << "a save that is not stopped gives the same file";
        fs::remove(target);
    }
}

// The writer's spare buffers: a buffer comes back with the room asked for, taken from those given
// back where one has it (the smallest such), and no more room is kept than the bound.
TEST(DwgOutput, SpareBuffersServeTheSmallestThatFitsAndKeepNoMoreThanTheirBound) {
    dwg::SpareBuffers spare(100'000);
    auto buffer_of = [](std::size_t room) {
        std::vector<std::uint8_t> b;
        b.reserve(room);
        b.push_back(1);
        return b;
    };
    for (const std::size_t room : {30'000, 10'000, 50'000}) spare.give(buffer_of(room));
    EXPECT_EQ(spare.kept_bytes(), 90'000u);
    spare.give(buffer_of(20'000));  // past the bound: freed
    spare.give({});                 // no room: nothing to keep
    EXPECT_EQ(spare.kept_bytes(), 90'000u);

    struct Case {
        std::size_t asked, room;  // the room asked for, and that of the buffer expected
    };
    for (const Case c : {Case{20'000, 30'000}, Case{5'000, 10'000}, Case{60'000, 60'000}}) {
        SCOPED_TRACE(c.asked);
        const auto b = spare.take(c.asked);
        EXPECT_TRUE(b.empty());
        // The largest is grown when none has the room.
        if (c.asked == 60'000) EXPECT_GE(b.capacity(), c.room);
        else EXPECT_EQ(b.capacity(), c.room);
    }
    EXPECT_EQ(spare.kept_bytes(), 0u);
    EXPECT_GE(spare.take(1'000).capacity(), 1'000u);  // none kept: a new one
}
