/*
 * Checks the Orv error classes and the memory helpers. Each class, thrown by value and caught as
 * Orv::Error, reports its own name through GetName and keeps its message; file errors also keep
 * their file name and can be caught as their intermediate bases. AllocateMemory and
 * ReallocateMemory throw OutOfMemory naming the failing function, keep the old block when a
 * reallocation fails, and return a non-null block for size zero; the tests release blocks with
 * std::free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Orv_Error.h"
#include "Orv_Memory.h"

namespace {

// name is what GetName must answer; raise throws one object of that class.
struct ErrorCase {
    const char* name;
    std::function<void()> raise;
};

// Every class of the family, thrown by value and caught as the root.
const ErrorCase kErrorCases[] = {
    {"Orv::Error", [] { throw Orv::Error("m"); }},
    {"Orv::OutOfMemory", [] { throw Orv::OutOfMemory("m"); }},
    {"Orv::NullPointer", [] { throw Orv::NullPointer("m"); }},
    {"Orv::InvalidResolution", [] { throw Orv::InvalidResolution("m"); }},
    {"Orv::LockError", [] { throw Orv::LockError("m"); }},
    {"Orv::UnavailableDrawable", [] { throw Orv::UnavailableDrawable("m"); }},
    {"Orv::FileError", [] { throw Orv::FileError("m", "f"); }},
    {"Orv::CannotOpen", [] { throw Orv::CannotOpen("m", "f"); }},
    {"Orv::NotFound", [] { throw Orv::NotFound("m", "f"); }},
    {"Orv::AccessDenied", [] { throw Orv::AccessDenied("m", "f"); }},
    {"Orv::NotUnique", [] { throw Orv::NotUnique("m", "f"); }},
    {"Orv::ReadError", [] { throw Orv::ReadError("m", "f"); }},
    {"Orv::WriteError", [] { throw Orv::WriteError("m", "f"); }},
    {"Orv::DiskFull", [] { throw Orv::DiskFull("m", "f"); }},
};

TEST(ErrorTest, EachClassAnswersItsOwnNameThroughTheRoot)
{
    for (const ErrorCase& c : kErrorCases) {
        try {
            c.raise();
            // ADD_FAILURE rather than FAIL lets the loop go on to the remaining classes.
            ADD_FAILURE() << c.name << " was not thrown";
        } catch (const Orv::Error& e) {
            EXPECT_EQ(e.GetName(), c.name);
            EXPECT_EQ(e.message, "m");
        }
    }
}

TEST(ErrorTest, FileErrorsKeepTheirFileNameAndHierarchy)
{
    // Catching as CannotOpen and WriteError checks that NotFound and DiskFull derive from them;
    // otherwise the exception escapes the test and fails it.
    try {
        throw Orv::NotFound("Could not find file", "Data/01.mas");
    } catch (const Orv::CannotOpen& e) {
        EXPECT_EQ(e.GetName(), "Orv::NotFound");
        EXPECT_EQ(e.GetFileName(), "Data/01.mas");
        EXPECT_EQ(e.message, "Could not find file");
    }
    try {
        throw Orv::DiskFull("full", "out.bin");
    } catch (const Orv::WriteError& e) {
        EXPECT_EQ(e.GetName(), "Orv::DiskFull");
        EXPECT_EQ(e.GetFileName(), "out.bin");
    }
}

TEST(ErrorTest, CopiesOwnTheirStrings)
{
    auto original = std::make_unique<Orv::FileError>("message", "file");
    // The copy must still read its strings after the original is destroyed.
    const Orv::FileError copy = *original;
    original.reset();
    EXPECT_EQ(copy.message, "message");
    EXPECT_EQ(copy.GetFileName(), "file");
}

// Larger than any heap can supply.
constexpr std::size_t kImpossibleSize = SIZE_MAX / 2;

TEST(MemoryTest, AllocateThrowsOutOfMemoryWhenTheHeapCannotSupply)
{
    void* block = Orv::AllocateMemory(64);
    ASSERT_NE(block, nullptr);
    std::free(block);
    try {
        Orv::AllocateMemory(kImpossibleSize);
        FAIL() << "no error";
    } catch (const Orv::OutOfMemory& e) {
        EXPECT_EQ(e.message, "Out of memory in Orv::AllocateMemory");
    }
}

TEST(MemoryTest, ReallocateOfNullReportsAsAllocate)
{
    try {
        // A null block goes down the allocation path, so the message names AllocateMemory.
        Orv::ReallocateMemory(nullptr, kImpossibleSize);
        FAIL() << "no error";
    } catch (const Orv::OutOfMemory& e) {
        EXPECT_EQ(e.message, "Out of memory in Orv::AllocateMemory");
    }
}

TEST(MemoryTest, FailedReallocateLeavesTheOldBlockWithTheCaller)
{
    auto* block = static_cast<unsigned char*>(Orv::AllocateMemory(16));
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i);
    try {
        Orv::ReallocateMemory(block, kImpossibleSize);
        FAIL() << "no error";
    } catch (const Orv::OutOfMemory& e) {
        EXPECT_EQ(e.message, "Out of memory in Orv::ReallocateMemory");
    }
    // A failed reallocation leaves the 16 bytes in place and with the caller, and a later
    // successful one carries them over.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], i);
    block = static_cast<unsigned char*>(Orv::ReallocateMemory(block, 4096));
    EXPECT_EQ(block[15], 15);
    std::free(block);
}

TEST(MemoryTest, ZeroSizeRequestsStillGiveABlock)
{
    // Size zero still yields a non-null block that std::free accepts.
    void* block = Orv::AllocateMemory(0);
    ASSERT_NE(block, nullptr);
    // Shrinking to nothing must not free the caller's block behind its back.
    block = Orv::ReallocateMemory(block, 0);
    ASSERT_NE(block, nullptr);
    std::free(block);
}

}  // namespace
