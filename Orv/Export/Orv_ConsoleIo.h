#pragma once
// The console: text collected by Write goes to the standard output on Flush;
// numbers, words and lines are read from the standard input.

#include "Orv_BaseIo.h"

namespace Orv {

class ConsoleIo : public BaseIo {
public:
    ConsoleIo() = default;
    ConsoleIo(const ConsoleIo& other);  // not supported: ends the program
    ~ConsoleIo() override;

    bool HasInput() override;
    BaseIo& ReadInt(int& value) override;
    BaseIo& ReadWord(char* buffer, int size) override;
    void ReadLine(char* buffer, int size) override;
    void Write(const char* text) override;
    void Flush() override;

private:
    // Clears a failed standard input and warns about it in the text.
    void RecoverInput();
};

}  // namespace Orv
