#pragma once
// A text sink with a message level. The plain BaseIo discards everything (the
// null sink); ConsoleIo collects text and writes it to the standard output on
// Flush, and reads from the standard input.

#include <cstdint>

namespace Orv {

// Stream manipulators: 0 flushes, 1 writes a line break.
enum IoManipulator { kFlush = 0, kEndLine = 1 };

class BaseIo {
public:
    BaseIo() = default;
    BaseIo(const BaseIo& other);  // not supported: ends the program
    BaseIo& operator=(const BaseIo&) = delete;
    virtual ~BaseIo();

    virtual bool HasInput();
    virtual void Poll();  // a sink's periodic service; no sink needs one
    virtual BaseIo& ReadInt(int& value);
    // Reads one whitespace-delimited word into buffer, at most size - 1
    // characters and the terminating zero.
    virtual BaseIo& ReadWord(char* buffer, int size);
    virtual void ReadLine(char* buffer, int size);
    virtual void Write(const char* text);
    virtual void Flush();

    // Clamps to 0..5.
    void SetLevel(int newLevel);
    int GetLevel() const { return level; }

    // The sink for a message of the given level: the null sink below the
    // object's level, the object itself otherwise.
    BaseIo& Get(int messageLevel);

    BaseIo& operator<<(const char* text);
    BaseIo& operator<<(IoManipulator manipulator);
    BaseIo& operator<<(int value);
    BaseIo& operator<<(unsigned int value);
    BaseIo& operator<<(double value);
    BaseIo& operator<<(uint64_t value);

    const char* GetText() const { return text != nullptr ? text : ""; }
    int GetLength() const { return length; }
    int GetCapacity() const { return capacity; }

protected:
    int level = 1;
    char* text = nullptr;
    int length = 0;
    int capacity = 0;
};

// Formats like printf (output beyond the formatting buffer of 2004
// characters is cut) and writes the result to io.
void Print(BaseIo& io, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Orv

// The null sink and the console, both alive for the whole run.
extern Orv::BaseIo gNullIo;
extern Orv::BaseIo* gConsole;
