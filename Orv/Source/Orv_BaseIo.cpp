/*
 * BaseIo discards all it is given and cannot read. Its operators format numbers into text and pass
 * it to Write, which a subclass overrides to keep the text in text and length. gNullIo receives
 * every message below the level set by SetLevel, and gConsole writes to the console.
 */
#include "Orv_BaseIo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "Orv_ConsoleIo.h"
#include "Orv_Diagnostics.h"

namespace {
constexpr const char* kSourcePath = "Orv/Source/Orv_BaseIo";
constexpr int kPrintBufferSize = 2004;
}  // namespace

Orv::BaseIo gNullIo;
Orv::BaseIo* gConsole = new Orv::ConsoleIo;

namespace Orv {

BaseIo::BaseIo(const BaseIo&)
{
    Unimplemented(kSourcePath, 42);
}

BaseIo::~BaseIo()
{
    delete[] text;
}

bool BaseIo::HasInput() { return false; }

void BaseIo::Poll() {}

// Reading is not supported by the base sink; each read call ends in an assertion failure.
BaseIo& BaseIo::ReadInt(int&)
{
    AssertionFailed("false", kSourcePath, 91);
}

BaseIo& BaseIo::ReadWord(char*, int)
{
    AssertionFailed("false", kSourcePath, 97);
}

void BaseIo::ReadLine(char*, int)
{
    AssertionFailed("false", kSourcePath, 103);
}

void BaseIo::Write(const char*) {}

void BaseIo::Flush()
{
    length = 0;
    if (text != nullptr)
        text[0] = '\0';
}

void BaseIo::SetLevel(int newLevel)
{
    // Levels outside 0 to 5 are clamped, e.g. 9 becomes 5, so Get then drops every message below
    // level 5.
    level = std::clamp(newLevel, 0, 5);
}

BaseIo& BaseIo::Get(int messageLevel)
{
    // A message below the level goes to gNullIo, whose Write drops it; e.g. at level 3, Get(2)
    // writes nothing.
    return messageLevel < level ? gNullIo : *this;
}

BaseIo& BaseIo::operator<<(const char* value)
{
    Write(value);
    return *this;
}

BaseIo& BaseIo::operator<<(IoManipulator manipulator)
{
    // Any manipulator other than kFlush writes a newline.
    if (manipulator == kFlush)
        Flush();
    else
        Write("\n");
    return *this;
}

BaseIo& BaseIo::operator<<(int value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    Write(digits);
    return *this;
}

BaseIo& BaseIo::operator<<(unsigned int value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    Write(digits);
    return *this;
}

BaseIo& BaseIo::operator<<(double value)
{
    char digits[512];  // "%f" of the largest double has 316 digits
    std::snprintf(digits, sizeof digits, "%f", value);
    Write(digits);
    return *this;
}

BaseIo& BaseIo::operator<<(uint64_t value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    Write(digits);
    return *this;
}

void Print(BaseIo& io, const char* format, ...)
{
    char buffer[kPrintBufferSize];
    va_list arguments;
    va_start(arguments, format);
    // Output longer than 2003 characters is cut, since vsnprintf always keeps room for the
    // terminator.
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    io.Write(buffer);
}

}  // namespace Orv
