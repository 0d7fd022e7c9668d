/*
 * Turns the start-up argument block, strings separated by NUL bytes, into an argv array, and
 * changes the working directory to the folder holding argv[0] when that folder opens.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include <psp/io.h>

#include "Startup.h"

int SplitArguments(SceSize size, char* block, char* argv[kMaxArguments + 1])
{
    int argc = 0;
    SceSize offset = 0;
    while (offset < size && argc < kMaxArguments) {
        argv[argc++] = block + offset;
        const void* end = std::memchr(block + offset, '\0', size - offset);
        if (end == nullptr) {
            // Unterminated: the string ends with the block. Its last byte is
            // given up for the terminator.
            block[size - 1] = '\0';
            break;
        }
        // For the block "a\0bc\0" of size 5, the next starts are 2 and then 5, giving argc 2.
        offset = static_cast<SceSize>(static_cast<const char*>(end) - block) + 1;
    }
    argv[argc] = nullptr;
    return argc;
}

void InitializeRuntime(int argc, char* argv[])
{
    if (argc < 1)
        return;
    const char* slash = std::strrchr(argv[0], '/');
    if (slash == nullptr)
        return;
    // The directory keeps its trailing slash: /x/y/app gives /x/y/.
    const std::string directory(argv[0], static_cast<std::size_t>(slash - argv[0]) + 1);
    const SceUID handle = sceIoDopen(directory.c_str());
    if (handle < 0)
        return;
    sceIoDclose(handle);
    if (chdir(directory.c_str()) != 0)
        return;
}
