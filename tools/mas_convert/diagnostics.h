#pragma once
// What the converter tells its user besides the result: the error that ends
// a conversion, and the warnings it goes on after, each said once.

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

namespace mas_convert {

// Ends a conversion: the input cannot be read or converted, or the output
// cannot be written. The message is said as "error: <message>".
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Warnings {
public:
    explicit Warnings(std::FILE* out) : mOut(out) {}

    // Says "warning: <message>" unless a warning of the same kind was said
    // already; answers whether it was said.
    bool Once(const std::string& kind, const std::string& message);
    int Count() const { return mCount; }

private:
    std::FILE* mOut;
    std::set<std::string> mKinds;
    int mCount = 0;
};

}  // namespace mas_convert
