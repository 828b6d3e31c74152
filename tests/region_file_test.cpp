/*
 * Tests writing the region table to a file as its raw bytes and reading it back. Before each test
 * the fixture fills the table with seeded random bytes, so any byte a load or a failed save should
 * not touch can be compared with the pattern. The cases cover a full round trip with high flag
 * bits set, a zero table, and files shorter or longer than the table, which replace only their
 * leading bytes. They also check that unreadable inputs leave the table alone, and that failed
 * saves keep the previous file and leave no temporary file behind.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "host/platform.h"
#include "plugin_fixture.h"
#include "tests/files.h"

namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::read_file;
using test::write_file;

// A fixed seed gives the same bytes on every run; seeds 1, 2 and 3 give different contents for the
// pattern, the inputs and the previous file.
Bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes bytes(n);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// Copies `sizeof region_table` bytes, so `bytes` must be at least that long.
void set_table(const Bytes& bytes) { std::memcpy(region_table, bytes.data(), sizeof region_table); }

class RegionFileTest : public test::PluginTest {
  protected:
    test::TempDir dir;
    const Bytes pattern = random_bytes(REGION_FILE_BYTES, 1);

    void SetUp() override
    {
        PluginTest::SetUp();
        set_table(pattern);
    }
};

TEST_F(RegionFileTest, SaveThenLoadRestoresEveryByteHighFlagBitsIncluded)
{
    // Bits 5 to 31 are on, which a load must keep, unlike a store from the controls, which keeps
    // only the low five bits.
    region_table[7].flags = 0xFFFFFFE0u | REGION_BLUR; // bits above 4 set
    // -32768 is the smallest 16-bit value.
    region_table[9999].x = -32768;
    const Bytes saved_table = test::table_bytes();

    ASSERT_TRUE(save_region_file((dir / "VLPT-V.dat").c_str()));
    EXPECT_EQ(read_file(dir / "VLPT-V.dat"), saved_table) << "the file is the table's raw image";

    std::memset(region_table, 0, sizeof region_table);
    ASSERT_TRUE(load_region_file((dir / "VLPT-V.dat").c_str()));
    EXPECT_EQ(test::table_bytes(), saved_table);

    ASSERT_TRUE(save_region_file((dir / "again.dat").c_str()));
    EXPECT_EQ(read_file(dir / "again.dat"), read_file(dir / "VLPT-V.dat"));
    // Two files are expected, VLPT-V.dat and again.dat; a temporary file left behind would make a
    // third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file is left behind";
}

TEST_F(RegionFileTest, SaveBeforeAnyProcessingWritesZeros)
{
    std::memset(region_table, 0, sizeof region_table);
    ASSERT_TRUE(save_region_file((dir / "zero.dat").c_str()));
    EXPECT_EQ(read_file(dir / "zero.dat"), Bytes(REGION_FILE_BYTES, 0));
}

TEST_F(RegionFileTest, ShortAndLongFilesReplaceOnlyTheirLeadingBytes)
{
    // The lengths are an empty file, one 16-byte entry, an entry and a half, exactly the table,
    // and a file longer than the table.
    for (size_t length :
         {size_t{0}, size_t{16}, size_t{24}, size_t{REGION_FILE_BYTES}, size_t{200000}}) {
        SCOPED_TRACE("file of " + std::to_string(length) + " bytes");
        set_table(pattern);
        const Bytes file = random_bytes(length, 2);
        write_file(dir / "in.dat", file);
        ASSERT_TRUE(load_region_file((dir / "in.dat").c_str()));

        Bytes want = pattern;
        // Expected result: the file's first `min(length, table size)` bytes over the pattern; an
        // empty file still loads successfully and changes nothing.
        std::copy_n(file.begin(), std::min(length, want.size()), want.begin());
        EXPECT_EQ(test::table_bytes(), want);
    }
}

TEST_F(RegionFileTest, TwentyFourBytesReplaceEntryZeroAndTheRectangleOfEntryOne)
{
    // 24 bytes cover entry 0 and the first four two-byte fields of entry 1; byte 16 starts entry 1
    // and byte 22 starts its fourth field.
    Bytes file(24, 0);
    file[16] = 5;  // entry 1: x = 5
    file[22] = 10; // entry 1: height = 10
    const REGION before = region_table[1];
    write_file(dir / "in.dat", file);
    ASSERT_TRUE(load_region_file((dir / "in.dat").c_str()));
    EXPECT_EQ(region_table[0].x, 0);
    EXPECT_EQ(region_table[0].flags, 0u);
    EXPECT_EQ(region_table[1].x, 5);
    EXPECT_EQ(region_table[1].height, 10);
    EXPECT_EQ(region_table[1].cell, before.cell);
    EXPECT_EQ(region_table[1].blur_level, before.blur_level);
    EXPECT_EQ(region_table[1].flags, before.flags);
}

TEST_F(RegionFileTest, UnreadableInputsLeaveTheTable)
{
    EXPECT_FALSE(load_region_file((dir / "missing.dat").c_str()));
    EXPECT_EQ(test::table_bytes(), pattern);
    // Opening a folder succeeds, but the read fails, and the load must then leave the table
    // unchanged.
    EXPECT_FALSE(load_region_file(dir.path().c_str())) << "a folder opens but cannot be read";
    EXPECT_EQ(test::table_bytes(), pattern);
}

TEST_F(RegionFileTest, FailedSavesKeepThePreviousFile)
{
    const Bytes previous = random_bytes(REGION_FILE_BYTES, 3);
    const fs::path target = dir / "VLPT-V.dat";
    write_file(target, previous);

    // The temporary file cannot be created.
    fs::create_directory(dir / "VLPT-V.dat.vlptv-tmp");
    EXPECT_FALSE(save_region_file(target.c_str()));
    EXPECT_EQ(read_file(target), previous);
    fs::remove(dir / "VLPT-V.dat.vlptv-tmp");

    // The disk fills part-way through the write.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // A 100000-byte cap on file size, so the temporary file can be only partly written.
    limited.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &limited);
    const int partial = save_region_file(target.c_str());
    // The limit is restored before any check, so a failing expectation cannot leave it set.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(partial);
    EXPECT_EQ(read_file(target), previous);

    // A folder in the target's place cannot be replaced.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(save_region_file((dir / "folder").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    EXPECT_FALSE(save_region_file((dir / "no-such-folder" / "x.dat").c_str()));
    EXPECT_EQ(test::table_bytes(), pattern);
    // The two entries are VLPT-V.dat and the folder; any temporary file would add to the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "only the previous file and the folder remain";
}

} // namespace
