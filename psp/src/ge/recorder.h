#pragma once
// Recording a display list (commands.h), and reading it while it grows.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "commands.h"

namespace psp::ge {

// Appends commands. Recording allocates only while the list grows beyond
// anything seen before, and then from the machine's memory, not the
// program's heap (the list is the engine's, not the program's).
//
// Another thread may read the list while it is recorded (ListCursor): the
// recording side publishes whole commands (Publish, and Close at the end),
// and storage the list outgrows is kept until Reset, so that words a reader
// holds stay valid.
class Recorder {
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Empties the list for the next; no reader may be on it.
    void Reset();
    const std::vector<uint32_t>& Words() const { return words; }

    // Appends a whole command: `op` and its payload, each value in its words
    // (commands.h): int, unsigned int (a colour or a mask), float, or an
    // address.
    template <class... Values>
    void Command(Op op, Values... payload)
    {
        Begin(op, (0u + ... + WordsOf<Values>()));
        (Put(payload), ...);
    }
    // A command whose payload is recorded a value at a time: the header,
    // then exactly `words` words of payload.
    void Begin(Op op, uint32_t words) { Push(static_cast<uint32_t>(op) | (words << 8)); }
    void Put(int v) { Push(static_cast<uint32_t>(v)); }
    void Put(unsigned int w) { Push(w); }
    void Put(float f) { Push(std::bit_cast<uint32_t>(f)); }
    void Put(const void* p)
    {
        const auto value = reinterpret_cast<uintptr_t>(p);
        Push(static_cast<uint32_t>(value));
        Push(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    }

    // Every command recorded so far (each one whole) may be read.
    void Publish();
    // Publishes the rest: the list is complete.
    void Close();

    // For a reader: the list's words once more than `have` are published
    // (true), or once it is closed with no more (false). Waits meanwhile.
    bool Await(std::size_t have, const uint32_t*& data, std::size_t& size) const;

private:
    template <class T>
    static constexpr uint32_t WordsOf()
    {
        static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, float> ||
                          std::is_pointer_v<T>,
                      "a payload value is an int, an unsigned int, a float or an address");
        return std::is_pointer_v<T> ? 2 : 1;
    }
    void Push(uint32_t w)
    {
        if (words.size() == words.capacity())
            Grow();
        words.push_back(w);
    }
    void Grow();
    void Wake();

    std::vector<uint32_t> words;
    std::vector<std::vector<uint32_t>> outgrown;  // kept until Reset
    std::atomic<const uint32_t*> base{nullptr};
    std::atomic<uint32_t> published{0};  // words
    std::atomic<uint32_t> closed{0};
    // A reader asleep waiting for more: the recording side wakes it through
    // `epoch`.
    mutable std::atomic<uint32_t> sleeping{0};
    mutable std::atomic<uint32_t> epoch{0};
};

// What a run reads: a complete list, or one still being recorded.
class ListCursor {
public:
    explicit ListCursor(const std::vector<uint32_t>& words) : data(words.data()), size(words.size()) {}
    explicit ListCursor(const Recorder& list) : list(&list) {}
    // Whether word i is there (waiting for it while the list is recorded);
    // false past the list's end.
    bool Reach(std::size_t i)
    {
        if (i < size)
            return true;
        return list != nullptr && list->Await(i, data, size);
    }
    const uint32_t* Words() const { return data; }

private:
    const Recorder* list = nullptr;
    const uint32_t* data = nullptr;
    std::size_t size = 0;
};

}  // namespace psp::ge
