#pragma once
// The command line of mas-convert.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mas_convert {

// A command line that cannot be understood (said with the usage, status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class UpChoice { kAuto, kY, kZ };

// --camera=NAME@START-END: the camera NAME is the active one from START to
// END seconds.
struct CameraRange {
    std::string name;
    double start = 0.0;
    double end = 0.0;
};

struct Options {
    std::string input;
    std::string outDir;
    std::optional<double> scale;
    int fps = 30;
    int ticks = 160;
    std::string animation;  // empty: the first clip
    std::optional<double> length;
    std::vector<CameraRange> cameras;
    int maxTexture = 512;
    UpChoice up = UpChoice::kAuto;
    bool help = false;
};

// Throws UsageError.
Options ParseOptions(int argc, const char* const* argv);

// The text of -h/--help.
const char* HelpText();

}  // namespace mas_convert
