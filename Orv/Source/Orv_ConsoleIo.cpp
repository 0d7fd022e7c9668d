/*
 * ConsoleIo reads words, integers and lines from standard input. Written text is kept in a growing
 * heap buffer until Flush copies it to standard output. Each read first clears a failed input
 * state and adds a warning to the buffered text.
 */
#include "Orv_ConsoleIo.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <string>

#include "Orv_Diagnostics.h"

namespace Orv {

ConsoleIo::ConsoleIo(const ConsoleIo&) : BaseIo()
{
    Unimplemented("Orv/Source/Orv_ConsoleIo", 39);
}

ConsoleIo::~ConsoleIo() = default;

bool ConsoleIo::HasInput()
{
    // A failed stream that has not reached the end still counts as having input.
    return !std::cin.eof();
}

void ConsoleIo::RecoverInput()
{
    if (std::cin.fail() || std::cin.bad()) {
        std::cin.clear();
        Write("Warning: input data line cleared!");
        Write("\n");
    }
}

BaseIo& ConsoleIo::ReadInt(int& value)
{
    RecoverInput();
    // If extraction fails, value is 0 and the fail state stays set until the next read clears it.
    value = 0;
    std::cin >> value;
    return *this;
}

BaseIo& ConsoleIo::ReadWord(char* buffer, int size)
{
    RecoverInput();
    if (size <= 0)
        return *this;
    buffer[0] = '\0';
    std::string word;
    if (std::cin >> word) {
        // A word longer than the buffer is cut to fit.
        const std::size_t kept = std::min(word.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, word.data(), kept);
        buffer[kept] = '\0';
    }
    return *this;
}

void ConsoleIo::ReadLine(char* buffer, int size)
{
    RecoverInput();
    if (size <= 0)
        return;
    buffer[0] = '\0';
    // getline stores at most size - 1 characters; a longer line sets the fail state, which the
    // next read clears.
    std::cin.getline(buffer, size);
    // Trailing blanks go; the line's first character always stays.
    std::size_t end = std::strlen(buffer);
    while (end > 1 && std::strchr("\t\n\r ", buffer[end - 1]) != nullptr)
        --end;
    buffer[end] = '\0';
}

void ConsoleIo::Write(const char* value)
{
    const int added = static_cast<int>(std::strlen(value));
    const int needed = length + added + 1;
    if (needed > capacity) {
        // The 500 spare bytes keep short writes from reallocating each time; e.g. length 10 plus 5
        // added, with capacity 12, grows to 516.
        const int grown = needed + 500;
        char* buffer = new char[grown];
        if (text != nullptr)
            std::memcpy(buffer, text, static_cast<std::size_t>(length));
        delete[] text;
        text = buffer;
        capacity = grown;
    }
    // The terminator is copied too, so text is always a C string.
    std::memcpy(text + length, value, static_cast<std::size_t>(added) + 1);
    length += added;
}

void ConsoleIo::Flush()
{
    if (length > 0)
        std::fwrite(text, 1, static_cast<std::size_t>(length), stdout);
    std::fflush(stdout);
    // Empties the buffer after writing it out, keeping its capacity.
    BaseIo::Flush();
}

}  // namespace Orv
