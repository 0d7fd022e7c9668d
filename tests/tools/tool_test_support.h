/*
 * Runs a built tool as a child process with its standard output and error captured through pipes,
 * killing it if it outlives a deadline, and parses what it printed with a strict JSON reader.
 * RunProgram fills a ToolRun with the captured text and either the exit status or the ending
 * signal. JsonReader::Read turns text into a Json tree whose objects keep members in written order
 * and reject duplicate keys. The reader is recursive descent over one shared offset: each helper
 * advances it, and Fail reports it.
 */
#pragma once
// Shared pieces of the tools' tests: running a built tool as a child process
// with a deadline, and a strict JSON reader to check what it printed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool_test {

// How a child process ended and what it wrote.
struct ToolRun {
    bool exited = false;  // by exit(), with status
    // Stays -1 unless the child exited. A failed execv shows up as 127.
    int status = -1;
    // Stays 0 when the child exited. After a timeout it holds SIGKILL.
    int signal = 0;       // the signal that ended it, when not exited
    bool timedOut = false;
    std::string out;
    std::string err;

    // Its standard error's last line (without the line break).
    std::string LastErrorLine() const
    {
        // Trailing line breaks are dropped first, so "a\nb\n\n" gives "b". Text with no line break
        // is returned whole.
        std::string text = err;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t start = text.rfind('\n');
        return start == std::string::npos ? text : text.substr(start + 1);
    }
    // Whether a sanitizer reported anything.
    bool SanitizerReport() const
    {
        // Plain substring search for either marker anywhere in standard error.
        return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
    }
};

// Runs program with arguments, reading both output streams, and kills it
// when it outlives the deadline.
inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds deadline = std::chrono::seconds(60))
{
    ToolRun run;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child, both write ends become stdout and stderr, and all four pipe descriptors are
    // closed, so the parent's reads end only when the child's copies close.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        std::vector<char*> argv;
        // argv[0] is the program path itself.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so program must be a path. _exit skips atexit handlers and
        // stdio flushing in the forked copy.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read would never return 0 and the loop would run
    // until the deadline.
    close(out[1]);
    close(err[1]);

    // A steady clock keeps wall-clock changes from moving the deadline.
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        // Remaining time is recomputed on every pass and used as poll's timeout in milliseconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            // The killed child is reaped by the waitpid below, which then records SIGKILL in
            // run.signal.
            kill(pid, SIGKILL);
            break;
        }
        // A failed poll, such as one interrupted by a signal, is simply retried with the
        // recomputed time left.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // Closed entries are set to -1, which poll ignores and reports with revents 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            // A hang-up with no data left reads 0. That, or a read error, closes the stream.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Only streams still open after a timeout reach this close.
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    // Blocks until the child ends; after a SIGKILL that is prompt.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

// A JSON value as read: the kind, and the member that kind uses.
struct Json {
    // kind says which of the members below holds the value. A default Json is null.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> members;  // in the order written

    // The member key; throws when there is none.
    const Json& operator[](const std::string& key) const
    {
        // Linear search. Because the reader rejects duplicate keys, the first match is the only
        // one.
        for (const auto& [k, v] : members)
            if (k == key)
                return v;
        throw std::runtime_error("no member " + key);
    }
    bool Has(const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key)
                return true;
        return false;
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        for (const auto& m : members)
            keys.push_back(m.first);
        return keys;
    }
};

// A strict reader of RFC 8259 text: one value, blanks around it, nothing
// else. Throws std::runtime_error naming the offset of the first fault.
class JsonReader {
public:
    // For example, "1 2" reads 1, skips the blank, and fails with "text after the value" at offset
    // 2.
    static Json Read(const std::string& text)
    {
        JsonReader r(text);
        r.Blanks();
        Json value = r.Value(0);
        r.Blanks();
        if (r.at != text.size())
            r.Fail("text after the value");
        return value;
    }

private:
    // Only a reference is stored, so the reader must not outlive text. Read keeps it within one
    // call.
    explicit JsonReader(const std::string& text) : text(text) {}

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at));
    }
    // '\0' stands for the end of text and matches nothing the grammar expects.
    char Peek() const { return at < text.size() ? text[at] : '\0'; }
    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++at;
    }
    void Blanks()
    {
        // Only these four characters count as JSON whitespace.
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    void Literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        // compare clamps the count at the end of text, so a truncated "tru" fails.
        if (text.compare(at, n, word) != 0)
            Fail(std::string("expected ") + word);
        at += n;
    }

    Json Value(int depth)
    {
        // Values at depth 65 fail, so at most 65 containers can nest.
        if (depth > 64)
            Fail("nesting too deep");
        Json v;
        const char c = Peek();
        if (c == '{') {
            v.kind = Json::kObject;
            ++at;
            Blanks();
            // An empty object. "{\"a\":1,}" fails, because after a comma a key is required.
            if (Peek() == '}') {
                ++at;
                return v;
            }
            for (;;) {
                Blanks();
                if (Peek() != '"')
                    Fail("expected a key");
                std::string key = String();
                // Each new key is compared against every earlier one.
                for (const auto& m : v.members)
                    if (m.first == key)
                        Fail("duplicate key " + key);
                Blanks();
                Expect(':');
                Blanks();
                v.members.emplace_back(std::move(key), Value(depth + 1));
                Blanks();
                if (Peek() == ',') {
                    ++at;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::kArray;
            ++at;
            Blanks();
            if (Peek() == ']') {
                ++at;
                return v;
            }
            for (;;) {
                Blanks();
                v.array.push_back(Value(depth + 1));
                Blanks();
                // "[1,]" fails: Value sees ']' and falls through to Number, which reports
                // "expected a value".
                if (Peek() == ',') {
                    ++at;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::kString;
            v.string = String();
            return v;
        }
        if (c == 't' || c == 'f') {
            v.kind = Json::kBool;
            v.boolean = c == 't';
            // The first letter only picks the word; Literal checks the whole of it.
            Literal(v.boolean ? "true" : "false");
            return v;
        }
        if (c == 'n') {
            Literal("null");
            return v;
        }
        // Anything else is tried as a number, so a stray character fails in Number.
        v.kind = Json::kNumber;
        v.number = Number();
        return v;
    }

    double Number()
    {
        const std::size_t start = at;
        const auto digits = [&] {
            const std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at - from;
        };
        if (Peek() == '-')
            ++at;
        // A lone leading zero takes no further integer digits. "012" reads 0, and the caller then
        // fails on '1'.
        if (Peek() == '0')
            ++at;
        else if (digits() == 0)
            Fail("expected a value");
        if (Peek() == '.') {
            ++at;
            if (digits() == 0)
                Fail("expected fraction digits");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at;
            if (Peek() == '+' || Peek() == '-')
                ++at;
            if (digits() == 0)
                Fail("expected exponent digits");
        }
        // strtod gets exactly the validated characters. Too large a value such as "1e999" gives
        // infinity.
        return std::strtod(text.substr(start, at - start).c_str(), nullptr);
    }

    unsigned Hex4()
    {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            // at moves even past a bad digit, so Fail reports the offset just after it. The end of
            // text reads as '\0' and fails.
            ++at;
            // For example, "00e9" builds 0x00E9.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return value;
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        // For example, 0xE9 becomes 0xC3 0xA9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Surrogate pairs reach at most 0x10FFFF, so four bytes always suffice.
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A string literal, decoded to UTF-8; raw bytes must be valid UTF-8.
    std::string String()
    {
        Expect('"');
        std::string out;
        for (;;) {
            if (at >= text.size())
                Fail("unterminated string");
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return out;
            }
            // Bytes below 0x20 must appear escaped.
            if (c < 0x20)
                Fail("raw control character in a string");
            if (c == '\\') {
                ++at;
                // A backslash at the end reads '\0' and hits "bad escape".
                const char e = Peek();
                ++at;
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = Hex4();
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        Literal("\\u");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            Fail("unpaired surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        Fail("unpaired surrogate");
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default: Fail("bad escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++at;
                continue;
            }
            // A multi-byte sequence: lead byte, continuation bytes, no
            // overlong forms, no surrogates.
            std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
            // Leads 0xF5 to 0xFF would otherwise fall into the three-byte case. Continuation bytes
            // 0x80 to 0xBF, and 0xC0 or 0xC1, already give 0.
            if (c > 0xF4)
                n = 0;
            if (n == 0 || at + n > text.size())
                Fail("invalid UTF-8");
            // The mask keeps the lead byte's payload bits.
            unsigned code = c & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
            for (std::size_t k = 1; k < n; ++k) {
                const auto b = static_cast<unsigned char>(text[at + k]);
                if ((b & 0xC0) != 0x80)
                    Fail("invalid UTF-8");
                code = (code << 6) | (b & 0x3Fu);
            }
            // Rejects overlong three- and four-byte forms, values past 0x10FFFF, and encoded
            // surrogates such as ED A0 80. Two-byte overlongs are already excluded by the 0xC2
            // minimum.
            if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF ||
                (code >= 0xD800 && code <= 0xDFFF))
                Fail("invalid UTF-8");
            // Valid raw bytes are copied unchanged.
            out.append(text, at, n);
            at += n;
        }
    }

    const std::string& text;
    // The offset of the next unread character. It only ever moves forward.
    std::size_t at = 0;
};

}  // namespace tool_test
