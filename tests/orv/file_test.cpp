/*
 * Checks the PSP file layer on the host: PSPDirectory and PSPFile behind the Orv::Directory handle
 * and the Orv::File interface. Each test runs in a fresh temporary directory made the working
 * directory, so relative paths such as ./Data/ resolve inside it. The tests cover how directory
 * paths, parents and names are formed, how handles share directory descriptors, listings,
 * positions and sizes, whole-file reads, and which Orv error class, message and file name each
 * failure of opening, creating or using a file produces.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orv_Directory.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_PSPDirectory.h"
#include "Orv_PSPFile.h"
#include "psp/io.h"

namespace {

// What a failed system call's result looks like through Read and Write.
uint64_t FailureResult(int error)
{
    // Read and Write return a failed system result as a uint64_t: the error base ORed with the
    // errno value, taken as int, then widened through int64_t so its sign carries into the upper
    // bits.
    int code = static_cast<int>(kSceIoErrorBase | static_cast<unsigned>(error));
    return static_cast<uint64_t>(static_cast<int64_t>(code));
}

// Expects action to throw the error class name with message and, for file
// errors, fileName.
void ExpectError(const std::function<void()>& action, const std::string& name, const std::string& message,
                 const std::string& fileName = {})
{
    // Only Orv::Error and its subclasses are caught, so any other exception fails the test; the
    // file name is checked just when the error is a FileError, and ADD_FAILURE lets the caller go
    // on after a missing throw.
    try {
        action();
        ADD_FAILURE() << "nothing thrown, expected " << name << ": " << message;
    } catch (const Orv::Error& e) {
        EXPECT_EQ(e.GetName(), name);
        EXPECT_EQ(e.message, message);
        if (const auto* fileError = dynamic_cast<const Orv::FileError*>(&e)) {
            EXPECT_EQ(fileError->GetFileName(), fileName);
        }
    }
}

// Whether a directory descriptor is still open in the system.
bool IsOpenDirectory(int descriptor)
{
    SceIoDirent entry{};
    // A read succeeds only on an open descriptor.
    return sceIoDread(descriptor, &entry) >= 0;
}

// A fresh directory per test, made the working directory:
//   Data/01.mas (100 bytes 0..99), Data/.secret, Data/sub/, Data/.git/
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the Xs in place and creates the directory, so root is unique per test.
        char pattern[] = "/tmp/orv_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(root);
        std::filesystem::create_directories("Data/sub");
        std::filesystem::create_directories("Data/.git");
        std::string bytes;
        for (int i = 0; i < 100; ++i)
            bytes.push_back(static_cast<char>(i));
        std::ofstream("Data/01.mas", std::ios::binary) << bytes;
        std::ofstream("Data/.secret") << "s";
    }

    void TearDown() override
    {
        // The working directory goes back first so root can be removed; owner permissions are
        // added back to Data because a test makes it 0555, which would stop remove_all deleting
        // the entries inside.
        std::filesystem::current_path(previous);
        std::filesystem::permissions(root + "/Data", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(root);
    }

    // A handle on ./Data/, made as the application makes its directories.
    static Orv::Directory DataDirectory()
    {
        // '.' becomes './', and GetDirectory appends 'Data/', giving './Data/'.
        Orv::PSPDirectory application(".");
        return Orv::Directory(application).GetDirectory("Data");
    }

    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root;
    std::filesystem::path previous;
};

TEST_F(FileTest, DirectoryPathsEndInASlash)
{
    const struct {
        std::string given;
        std::string path;
    } cases[] = {
        {"", "/"},
        {"Data", "Data/"},
        {"Data/", "Data/"},
        {".", "./"},
        {"./Data", "./Data/"},
        {root + "/Data", root + "/Data/"},
    };
    // A trailing slash is added once, an empty path becomes '/', and the handle reports the same
    // path as its implementation.
    for (const auto& c : cases) {
        Orv::PSPDirectory directory(c.given);
        EXPECT_EQ(directory.GetPath(), c.path) << "'" << c.given << "'";
        EXPECT_EQ(Orv::Directory(directory).GetPath(), c.path);
    }
}

TEST_F(FileTest, ParentIsOneLevelUp)
{
    const struct {
        std::string path;
        std::string parent;
    } cases[] = {
        {"/", "/"},
        {"Data/", "./"},
        {"./", "../"},
        {"../", "../../"},
        {"./Data/", "./"},
        {"./Data/sub/", "./Data/"},
        {root + "/Data/", root + "/"},
    };
    // Parents come from the text alone: a named last component is dropped ('./Data/sub/' gives
    // './Data/', 'Data/' gives './'), while '.' or '..' gains another '../', and '/' stays '/'.
    for (const auto& c : cases) {
        Orv::PSPDirectory directory(c.path);
        EXPECT_EQ(directory.GetParent().GetPath(), c.parent) << c.path;
    }
}

TEST_F(FileTest, NamesAndVisibility)
{
    const struct {
        std::string path;
        std::string name;
        bool visible;
    } directories[] = {
        {"./Data/", "Data/", true},
        {"./Data/.git", ".git/", false},
        {"Data", "Data/", true},
        {"./", "./", false},
        {"/", "", true},
    };
    // Directory names keep their trailing slash and a name starting with a dot is hidden, so './'
    // counts as hidden while the root, named '', is visible.
    for (const auto& c : directories) {
        Orv::Directory directory{Orv::PSPDirectory(c.path)};
        EXPECT_EQ(directory.GetName(), c.name) << c.path;
        EXPECT_EQ(directory.IsVisible(), c.visible) << c.path;
    }

    Orv::Directory data = DataDirectory();
    std::unique_ptr<Orv::File> scene(data.OpenFile("01.mas", 1));
    EXPECT_EQ(scene->GetName(), "01.mas");
    EXPECT_TRUE(scene->IsVisible());
    std::unique_ptr<Orv::File> secret(data.OpenFile(".secret", 1));
    EXPECT_EQ(secret->GetName(), ".secret");
    EXPECT_FALSE(secret->IsVisible());
    // The name and directory path come out as '01.mas' and './Data/' even though the given name
    // went through 'sub/..'.
    std::unique_ptr<Orv::File> nested(data.OpenFile("sub/../01.mas", 1));
    EXPECT_EQ(nested->GetName(), "01.mas");
    EXPECT_EQ(nested->GetDirectoryPath(), "./Data/");
}

TEST_F(FileTest, SceneFileOpensReadOnlyInTheDataDirectory)
{
    Orv::Directory data = DataDirectory();
    EXPECT_EQ(data.GetPath(), "./Data/");

    Orv::File* file = data.OpenFile("01.mas", 1);
    auto* pspFile = dynamic_cast<Orv::PSPFile*>(file);
    ASSERT_NE(pspFile, nullptr);
    EXPECT_EQ(pspFile->GetFullPath(), "./Data/01.mas");
    EXPECT_EQ(pspFile->GetMode(), kSceIoRdOnly);
    EXPECT_EQ(file->GetDirectoryPath(), "./Data/");
    EXPECT_EQ(file->GetDirectory().GetPath(), "./Data/");

    unsigned char bytes[4] = {};
    EXPECT_EQ(file->Read(bytes, 4), 4u);
    EXPECT_EQ(bytes[3], 3);
    // Writing is refused by the system; the failure comes back unchanged,
    // larger than any size asked for.
    EXPECT_EQ(file->Write("x", 1), FailureResult(EBADF));
    // At the end a read delivers nothing.
    file->SetPosition(100);
    EXPECT_EQ(file->Read(bytes, 4), 0u);

    // Deleting the file closes its descriptor.
    int descriptor = pspFile->GetDescriptor();
    EXPECT_GT(descriptor, 0);
    delete file;
    // A second close of the same descriptor fails with EBADF, which shows the delete already
    // closed it.
    EXPECT_LT(sceIoClose(descriptor), 0);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileTest, DirectoriesOfOnePathShareADescriptorUntilTheLastGoes)
{
    // Directories opened with the same path text share one descriptor: 'Data' and 'Data/' both
    // become 'Data/', while './Data' is a different text and gets its own.
    auto first = std::make_unique<Orv::PSPDirectory>("Data");
    auto second = std::make_unique<Orv::PSPDirectory>("Data/");
    Orv::PSPDirectory other("./Data");
    const int descriptor = first->GetHandle();
    EXPECT_EQ(second->GetHandle(), descriptor);
    EXPECT_NE(other.GetHandle(), descriptor) << "paths are compared as written";

    // Handles hold duplicates, which share the descriptor as well.
    Orv::Directory handle(*first);
    Orv::Directory copy = handle;
    // Assigning a handle to a copy of itself, and to itself through a reference, must keep the
    // descriptor open.
    copy = handle;
    const Orv::Directory& self = copy;
    copy = self;
    first.reset();
    second.reset();
    EXPECT_TRUE(IsOpenDirectory(descriptor));
    EXPECT_EQ(copy.GetPath(), "Data/");

    handle = Orv::Directory();
    EXPECT_TRUE(IsOpenDirectory(descriptor));
    copy = Orv::Directory(other);
    EXPECT_EQ(copy.GetPath(), "./Data/");
    // Replacing the last holder with another directory closes the shared descriptor.
    EXPECT_FALSE(IsOpenDirectory(descriptor));
    EXPECT_EQ(errno, EBADF);

    // Copies of an empty handle are empty; an implementation object copied
    // as a handle is duplicated, not emptied.
    Orv::Directory empty;
    Orv::Directory emptyCopy(empty);
    emptyCopy = empty;
    const Orv::Directory& asHandle = other;
    // Copying from a PSPDirectory seen as a Directory reference gives a handle on the same path.
    Orv::Directory fromImplementation(asHandle);
    EXPECT_EQ(fromImplementation.GetPath(), "./Data/");
}

TEST_F(FileTest, MissingDirectoriesCannotBeOpened)
{
    // The failure names the path with its trailing slash, both for a missing directory and for a
    // regular file opened as one.
    ExpectError([] { Orv::PSPDirectory("missing"); }, "Orv::CannotOpen", "Unable to open directory missing/.",
                "missing/");
    Orv::Directory data = DataDirectory();
    ExpectError([&] { data.GetDirectory("missing"); }, "Orv::CannotOpen",
                "Unable to open directory ./Data/missing/.", "./Data/missing/");
    ExpectError([&] { data.GetDirectory("01.mas"); }, "Orv::CannotOpen", "Unable to open directory ./Data/01.mas/.",
                "./Data/01.mas/");
}

TEST_F(FileTest, ListingsSplitFilesFromDirectoriesInTheSystemsOrder)
{
    // The order the system reports.
    std::vector<std::string> order;
    // Listing the directory directly records the system's entry order to compare against.
    SceUID fd = sceIoDopen("./Data/");
    ASSERT_GT(fd, 0);
    SceIoDirent entry{};
    while (sceIoDread(fd, &entry) > 0)
        order.push_back(entry.d_name);
    sceIoDclose(fd);

    Orv::Directory data = DataDirectory();
    const std::vector<std::string> files = data.GetFileList();
    const std::vector<std::string> directories = data.GetDirectoryList();
    EXPECT_EQ(Sorted(files), (std::vector<std::string>{".secret", "01.mas"}));
    EXPECT_EQ(Sorted(directories), (std::vector<std::string>{".", "..", ".git", "sub"}));

    std::vector<std::string> expectedFiles;
    // Files are the entries that are not directories, kept in the order the system reported them;
    // '.' and '..' count as directories and hidden names are listed.
    std::copy_if(order.begin(), order.end(), std::back_inserter(expectedFiles), [&](const std::string& name) {
        return std::find(directories.begin(), directories.end(), name) == directories.end();
    });
    EXPECT_EQ(files, expectedFiles);

    // Every listing starts again from the first entry.
    EXPECT_EQ(data.GetFileList(), files);
    EXPECT_EQ(data.GetDirectoryList(), directories);
}

TEST_F(FileTest, PositionsClampToTheEndAndGetSizeKeepsThePosition)
{
    std::unique_ptr<Orv::File> file(DataDirectory().OpenFile("01.mas", 1));
    EXPECT_EQ(file->GetPosition(), 0);
    // A position past the end is clamped to the size, 150 becoming 100.
    file->SetPosition(150);
    EXPECT_EQ(file->GetPosition(), 100);

    file->SetPosition(40);
    // GetSize must put the position back, so the next read still returns byte 40.
    EXPECT_EQ(file->GetSize(), 100);
    EXPECT_EQ(file->GetPosition(), 40);
    unsigned char byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 40);

    ExpectError([&] { file->SetPosition(-1); }, "Orv::FileError",
                "Could not set position of filepointer for file ./Data/01.mas as the position is invalid.",
                "./Data/01.mas");
}

TEST_F(FileTest, ReadWholeFileDeliversEveryByte)
{
    std::unique_ptr<Orv::File> file(DataDirectory().OpenFile("01.mas", 3));
    file->SetPosition(30);
    // ReadWholeFile starts at the first byte whatever the position, here 30, and returns a block
    // the caller releases with delete[].
    char* block = Orv::ReadWholeFile(*file);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(block[i], static_cast<char>(i)) << i;
    delete[] block;
}

TEST_F(FileTest, OpenFailuresAreClassifiedByTheSystemsError)
{
    Orv::Directory data = DataDirectory();
    const struct {
        std::string name;
        int mode;
        std::string error;
        std::string message;
    } cases[] = {
        {"missing.bin", 1, "Orv::NotFound", "The file ./Data/missing.bin could not be opened as it does not exist."},
        {"sub", 2, "Orv::AccessDenied", "Access denied while opening file './Data/sub'."},
        {"sub", 1, "Orv::AccessDenied", "Access denied while opening file './Data/sub'."},
        {"01.mas/x", 1, "Orv::CannotOpen", "Unable to open file ./Data/01.mas/x."},
    };
    // The system's error picks the class: a missing file is NotFound, a directory opened read-only
    // or write-only is AccessDenied, and a path through a regular file falls to the general
    // CannotOpen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectError([&] { delete data.OpenFile(c.name, c.mode); }, c.error, c.message, "./Data/" + c.name);
    }

    // A superuser passes the mode-0 file's permission check, so this case runs only for other
    // users.
    if (geteuid() != 0) {
        chmod("Data/.secret", 0);
        ExpectError([&] { delete data.OpenFile(".secret", 1); }, "Orv::AccessDenied",
                    "Access denied while opening file './Data/.secret'.", "./Data/.secret");
    }
}

TEST_F(FileTest, CreateFileMakesOnlyNewFiles)
{
    Orv::Directory data = DataDirectory();
    // Mode 3 creates the file read-write, so what is written can be read back after moving the
    // position.
    std::unique_ptr<Orv::File> created(data.CreateFile("new.bin", 3));
    EXPECT_EQ(dynamic_cast<Orv::PSPFile&>(*created).GetMode(), kSceIoRdWr);
    EXPECT_EQ(created->Write("hello", 5), 5u);
    EXPECT_EQ(created->GetSize(), 5);
    created->SetPosition(1);
    char text[4] = {};
    EXPECT_EQ(created->Read(text, 4), 4u);
    EXPECT_EQ(std::string(text, 4), "ello");

    const struct {
        std::string name;
        std::string error;
        std::string message;
    } cases[] = {
        {"01.mas", "Orv::NotUnique", "The file ./Data/01.mas cannot be created, as it already exists."},
        {"sub", "Orv::NotUnique", "The file ./Data/sub cannot be created, as it already exists."},
        {"nodir/x", "Orv::NotFound", "The file ./Data/nodir/x could not be created, as the directory cannot be found."},
        {"01.mas/x", "Orv::CannotOpen", "Unknown error while creating file ./Data/01.mas/x."},
    };
    // An existing file or directory is NotUnique, a missing parent NotFound, and a path through a
    // regular file the general CannotOpen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectError([&] { delete data.CreateFile(c.name, 1); }, c.error, c.message, "./Data/" + c.name);
    }

    if (geteuid() != 0) {
        // With Data made read-only, creating inside it is AccessDenied; TearDown gives the
        // permissions back.
        chmod("Data", 0555);
        ExpectError([&] { delete data.CreateFile("locked.bin", 1); }, "Orv::AccessDenied",
                    "In PSPFile::CreateFile(): Access denied while creating './Data/locked.bin'.",
                    "./Data/locked.bin");
    }
}

TEST_F(FileTest, MisuseOfAnOpenFileThrows)
{
    std::unique_ptr<Orv::File> file(DataDirectory().OpenFile("01.mas", 3));
    // Null buffers are refused as NullPointer for both Read and Write, and Flush throws
    // WriteError.
    ExpectError([&] { file->Read(nullptr, 1); }, "Orv::NullPointer",
                "Memoryblock given to PSPFile::Read is 0, cannot read data.");
    ExpectError([&] { file->Write(nullptr, 1); }, "Orv::NullPointer",
                "Memoryblock given to PSPFile::Write is 0, cannot read data.");
    ExpectError([&] { file->Flush(); }, "Orv::WriteError", "Not implemented", "./Data/01.mas");

    // A descriptor closed behind the file's back.
    sceIoClose(dynamic_cast<Orv::PSPFile&>(*file).GetDescriptor());
    // With the descriptor closed underneath it, position and size queries throw NotFound, GetSize
    // reporting the position read that fails, while Read returns the failure code instead of
    // throwing.
    const std::string removed = "The file ./Data/01.mas which is in use has been removed or corrupted, therefor the ";
    ExpectError([&] { file->GetPosition(); }, "Orv::NotFound", removed + "position cannot be read.",
                "./Data/01.mas");
    ExpectError([&] { file->SetPosition(0); }, "Orv::NotFound", removed + "position cannot be set.",
                "./Data/01.mas");
    ExpectError([&] { file->GetSize(); }, "Orv::NotFound", removed + "position cannot be read.", "./Data/01.mas");
    char byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), FailureResult(EBADF));
}

TEST_F(FileTest, UnsupportedDirectoryOperationsChangeNothing)
{
    Orv::Directory data = DataDirectory();
    // Deleting files and directories and setting attributes do nothing here, SetAttributes
    // returning 0, so both entries remain.
    data.DeleteFile("01.mas");
    data.DeleteDirectory("sub", true);
    EXPECT_EQ(data.SetAttributes("01.mas", false, 0), 0);
    EXPECT_TRUE(std::filesystem::exists("Data/01.mas"));
    EXPECT_TRUE(std::filesystem::exists("Data/sub"));

    EXPECT_EQ(data.CreateDirectory("sub").GetPath(), "./Data/sub/");
    EXPECT_EQ(data.GetOrCreateDirectory("sub").GetPath(), "./Data/sub/");
    // CreateDirectory and GetOrCreateDirectory only open an existing directory; for a new name
    // both fail as an open would and create nothing.
    ExpectError([&] { data.CreateDirectory("new"); }, "Orv::CannotOpen", "Unable to open directory ./Data/new/.",
                "./Data/new/");
    ExpectError([&] { data.GetOrCreateDirectory("new"); }, "Orv::CannotOpen",
                "Unable to open directory ./Data/new/.", "./Data/new/");
    EXPECT_FALSE(std::filesystem::exists("Data/new"));
}

}  // namespace
