/*
 * Tests the file and directory calls against real host files, in a fresh temporary directory for
 * each test. Each test writes its fixtures with host streams, drives the sce calls, and then
 * checks the returned values, errno and the host files that result. Every failure goes through
 * ExpectFailure, which expects two things: a return value made of the error base combined with the
 * host errno, and errno itself left holding that errno. Descriptors are checked to be positive and
 * unique across files and directories, never reused after a close, refused by calls meant for the
 * other kind, and distinct when many threads open at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "psp/io.h"

namespace {

// Builds the value a failing call must return by ORing the host errno into the low bits of
// kSceIoErrorBase. The flags test pins that base at 0x80010000, so an errno of 2 gives 0x80010002,
// read back as a negative int.
int Code(int error)
{
    return static_cast<int>(kSceIoErrorBase | static_cast<unsigned>(error));
}

// SetUp creates a unique directory under /tmp and TearDown removes it with everything inside, so
// no test sees another test's files. At joins a name onto that directory.
class IoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, and it is
        // copied into root only after the call succeeds.
        char pattern[] = "/tmp/psp_io_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string At(const std::string& name) const { return root + "/" + name; }

    void WriteHostFile(const std::string& name, const std::string& contents) const
    {
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before the next sce call opens it.
        std::ofstream(At(name), std::ios::binary) << contents;
    }

    std::string ReadHostFile(const std::string& name) const
    {
        std::ifstream in(At(name), std::ios::binary);
        // Reads the whole file in binary. A missing file gives an empty string, because the stream
        // fails at once.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Expects the last call to have failed with error: its result and errno.
    static void ExpectFailure(long long result, int error)
    {
        // errno is saved before any EXPECT runs, since the assertions' own work could overwrite
        // it. The result is a long long so that both the 64-bit sceIoLseek result and the int
        // results of the other calls can be passed in.
        int actual = errno;
        EXPECT_EQ(result, Code(error));
        EXPECT_EQ(actual, error);
    }

    std::string root;
};

TEST_F(IoTest, FlagsTranslateToTheHostsOpenModes)
{
    WriteHostFile("data", "0123456789");
    char buffer[16] = {};

    // Read only: reads, refuses writes.
    SceUID fd = sceIoOpen(At("data").c_str(), kSceIoRdOnly, 0777);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sceIoRead(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    ExpectFailure(sceIoWrite(fd, "x", 1), EBADF);
    EXPECT_EQ(sceIoClose(fd), 0);

    // Write only: refuses reads; writes from the start without truncating.
    fd = sceIoOpen(At("data").c_str(), kSceIoWrOnly, 0777);
    ASSERT_GT(fd, 0);
    ExpectFailure(sceIoRead(fd, buffer, 1), EBADF);
    EXPECT_EQ(sceIoWrite(fd, "ab", 2), 2);
    EXPECT_EQ(sceIoClose(fd), 0);
    // Only the first two bytes changed, so the write-only open neither truncated the file nor
    // appended to it.
    EXPECT_EQ(ReadHostFile("data"), "ab23456789");

    // Append: writes land at the end whatever the position.
    fd = sceIoOpen(At("data").c_str(), kSceIoRdWr | kSceIoAppend, 0777);
    ASSERT_GT(fd, 0);
    // The position is moved to 0 before writing, and the Z still lands after the tenth byte, so
    // append ignores the position.
    EXPECT_EQ(sceIoLseek(fd, 0, kSceIoSeekSet), 0);
    EXPECT_EQ(sceIoWrite(fd, "Z", 1), 1);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(ReadHostFile("data"), "ab23456789Z");

    // Truncate empties the file.
    fd = sceIoOpen(At("data").c_str(), kSceIoRdWr | kSceIoTrunc, 0777);
    ASSERT_GT(fd, 0);
    // Reading gives 0 at once because the file was emptied at open, before any write.
    EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    EXPECT_EQ(ReadHostFile("data"), "");

    // No access: the file opens and seeks, but neither reads nor writes.
    fd = sceIoOpen(At("data").c_str(), 0, 0777);
    ASSERT_GT(fd, 0);
    // The end is at 0 because the previous open truncated the file.
    EXPECT_EQ(sceIoLseek(fd, 0, kSceIoSeekEnd), 0);
    ExpectFailure(sceIoRead(fd, buffer, 1), EBADF);
    ExpectFailure(sceIoWrite(fd, "x", 1), EBADF);
    EXPECT_EQ(sceIoClose(fd), 0);

    // Create only with the create flag; exclusive create of an existing file
    // fails, as the framework's file creation (0xA02) relies on.
    ExpectFailure(sceIoOpen(At("new").c_str(), kSceIoWrOnly, 0777), ENOENT);
    // An exclusive create on a name that does not exist succeeds. The 0600 mode is checked against
    // the host's permission bits below.
    fd = sceIoOpen(At("new").c_str(), kSceIoWrOnly | kSceIoCreat | kSceIoExcl, 0600);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
    struct stat st {};
    ASSERT_EQ(stat(At("new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // No group or other bits may be set, which shows the requested 0600 reached the host, since a
    // umask can only clear bits.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The raw flag word is passed instead of named flags, so this line depends on those numeric
    // values. The file now exists, so the exclusive create must fail with EEXIST.
    ExpectFailure(sceIoOpen(At("new").c_str(), 0xA02, 0777), EEXIST);
    // Pins the error base to a fixed value, so Code is checked against a constant and not only
    // against itself.
    EXPECT_EQ(Code(EEXIST), static_cast<int>(0x80010000u | EEXIST));
}

TEST_F(IoTest, DirectoriesAreNeverOpenedAsFiles)
{
    std::filesystem::create_directory(At("sub"));
    ExpectFailure(sceIoOpen(At("sub").c_str(), kSceIoRdOnly, 0777), EISDIR);
    ExpectFailure(sceIoOpen(At("sub").c_str(), kSceIoWrOnly, 0777), EISDIR);
    // A null path must give EFAULT rather than be passed on.
    ExpectFailure(sceIoOpen(nullptr, kSceIoRdOnly, 0777), EFAULT);
}

TEST_F(IoTest, SeekOriginsAndSixtyFourBitOffsets)
{
    WriteHostFile("data", std::string(100, 'x'));
    SceUID fd = sceIoOpen(At("data").c_str(), kSceIoRdOnly, 0777);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(sceIoLseek(fd, 10, kSceIoSeekSet), 10);
    // SeekCur works from the previous position: 10 + 5 = 15, then 15 - 3 = 12.
    EXPECT_EQ(sceIoLseek(fd, 5, kSceIoSeekCur), 15);
    EXPECT_EQ(sceIoLseek(fd, -3, kSceIoSeekCur), 12);
    // SeekEnd counts from the 100-byte size: 100 - 10 = 90.
    EXPECT_EQ(sceIoLseek(fd, -10, kSceIoSeekEnd), 90);
    EXPECT_EQ(sceIoLseek(fd, 0, kSceIoSeekEnd), 100);
    // Offsets are not cut to 32 bits on the way down.
    const SceOff far = SceOff{5} << 30;
    EXPECT_EQ(sceIoLseek(fd, far, kSceIoSeekSet), far);
    EXPECT_EQ(sceIoLseek(fd, 0, kSceIoSeekCur), far);
    // Before the start, or an unknown origin: EINVAL, position unchanged.
    EXPECT_EQ(sceIoLseek(fd, 7, kSceIoSeekSet), 7);
    ExpectFailure(sceIoLseek(fd, -1, kSceIoSeekSet), EINVAL);
    // The end is at 100, so 100 - 200 falls before the start.
    ExpectFailure(sceIoLseek(fd, -200, kSceIoSeekEnd), EINVAL);
    ExpectFailure(sceIoLseek(fd, 0, 3), EINVAL);
    EXPECT_EQ(sceIoLseek(fd, 0, kSceIoSeekCur), 7);
    EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(IoTest, DirectoryReadListsEveryEntryWithItsKind)
{
    WriteHostFile("a.txt", "12345");
    WriteHostFile(".hidden", "");
    std::filesystem::create_directory(At("sub"));
    // The test expects this symlink to be reported as a directory, so the entry's status must
    // follow the link.
    symlink("sub", At("link").c_str());

    SceUID fd = sceIoDopen(root.c_str());
    ASSERT_GT(fd, 0);
    std::map<std::string, SceIoDirent> entries;
    std::vector<std::string> order;
    SceIoDirent entry{};
    int result = 0;
    // sceIoDread gives a positive value for each entry and 0 at the end. A negative result also
    // stops the loop, and the check after it then fails.
    while ((result = sceIoDread(fd, &entry)) > 0) {
        order.push_back(entry.d_name);
        entries[entry.d_name] = entry;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sceIoDread(fd, &entry), 0) << "the end stays the end";
    EXPECT_EQ(sceIoDclose(fd), 0);

    // The expected set includes . and .., and a hidden name is not skipped.
    const std::set<std::string> expected = {".", "..", "a.txt", ".hidden", "sub", "link"};
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), expected);
    // Comparing the count with the set's size also catches any name listed twice.
    EXPECT_EQ(order.size(), expected.size());
    for (const char* directory : {".", "..", "sub", "link"})
        EXPECT_TRUE(SceIoIsDirectory(entries[directory].d_stat.st_mode)) << directory;
    for (const char* file : {"a.txt", ".hidden"})
        EXPECT_EQ(entries[file].d_stat.st_mode & kSceIoModeTypeMask, kSceIoModeFile) << file;
    EXPECT_EQ(entries["a.txt"].d_stat.st_size, 5);

    // Every descriptor lists from the first entry, in the host's order.
    fd = sceIoDopen(root.c_str());
    ASSERT_GT(fd, 0);
    std::vector<std::string> again;
    while (sceIoDread(fd, &entry) > 0)
        again.push_back(entry.d_name);
    // Two descriptors list the same names in the same order, so a new descriptor starts again from
    // the first entry.
    EXPECT_EQ(again, order);
    // A null entry pointer fails with EFAULT, and the descriptor is still closed normally
    // afterwards.
    ExpectFailure(sceIoDread(fd, nullptr), EFAULT);
    EXPECT_EQ(sceIoDclose(fd), 0);

    ExpectFailure(sceIoDopen(At("a.txt").c_str()), ENOTDIR);
    ExpectFailure(sceIoDopen(At("missing").c_str()), ENOENT);
}

TEST_F(IoTest, DescriptorsArePositiveAndNeverReused)
{
    WriteHostFile("data", "x");
    std::set<SceUID> seen;
    for (int i = 0; i < 20; ++i) {
        SceUID file = sceIoOpen(At("data").c_str(), kSceIoRdOnly, 0777);
        SceUID directory = sceIoDopen(root.c_str());
        EXPECT_GT(file, 0);
        EXPECT_GT(directory, 0);
        // insert reports a duplicate as false, so any id reused after a close fails here, even
        // when it is reused by the other kind.
        EXPECT_TRUE(seen.insert(file).second);
        EXPECT_TRUE(seen.insert(directory).second);
        EXPECT_EQ(sceIoClose(file), 0);
        EXPECT_EQ(sceIoDclose(directory), 0);
    }
    EXPECT_EQ(seen.count(0), 0u);
}

TEST_F(IoTest, BadDescriptorsFailWithEbadf)
{
    WriteHostFile("data", "x");
    SceUID file = sceIoOpen(At("data").c_str(), kSceIoRdWr, 0777);
    SceUID directory = sceIoDopen(root.c_str());
    ASSERT_GT(file, 0);
    ASSERT_GT(directory, 0);
    char byte = 0;
    SceIoDirent entry{};

    // Files and directories do not answer each other's calls.
    ExpectFailure(sceIoDread(file, &entry), EBADF);
    ExpectFailure(sceIoDclose(file), EBADF);
    ExpectFailure(sceIoRead(directory, &byte, 1), EBADF);
    ExpectFailure(sceIoLseek(directory, 0, kSceIoSeekSet), EBADF);
    ExpectFailure(sceIoClose(directory), EBADF);

    EXPECT_EQ(sceIoClose(file), 0);
    EXPECT_EQ(sceIoDclose(directory), 0);
    // Every call must fail with EBADF on each of these: the two closed ids, 0, -1 and a large
    // value. The closed ids show that a close removes the id.
    for (SceUID bad : {file, directory, SceUID{0}, SceUID{-1}, SceUID{0x7FFFFFF0}}) {
        SCOPED_TRACE(bad);
        ExpectFailure(sceIoRead(bad, &byte, 1), EBADF);
        ExpectFailure(sceIoWrite(bad, &byte, 1), EBADF);
        ExpectFailure(sceIoLseek(bad, 0, kSceIoSeekCur), EBADF);
        ExpectFailure(sceIoClose(bad), EBADF);
        ExpectFailure(sceIoDread(bad, &entry), EBADF);
        ExpectFailure(sceIoDclose(bad), EBADF);
    }
}

TEST_F(IoTest, ConcurrentOpensGetDistinctDescriptors)
{
    WriteHostFile("data", "abc");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::vector<SceUID>> opened(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own inner vector, so no lock is needed. The outer vector is
        // sized before the threads start, so it never reallocates under them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Alternates file and directory opens, so both kinds draw ids at the same time.
                SceUID fd = i % 2 == 0 ? sceIoOpen(At("data").c_str(), kSceIoRdOnly, 0777)
                                       : sceIoDopen(root.c_str());
                opened[t].push_back(fd);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<SceUID> all;
    // Checked only after every join. An id handed out twice across any two threads fails the
    // insert.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            SceUID fd = opened[t][i];
            EXPECT_GT(fd, 0);
            EXPECT_TRUE(all.insert(fd).second) << fd;
            // Each id is closed with the call for its kind, chosen by the same parity that opened
            // it.
            EXPECT_EQ(i % 2 == 0 ? sceIoClose(fd) : sceIoDclose(fd), 0);
        }
    }
}

}  // namespace
