/*
 * Turns the command line into Options. Each argument is split at its first '=' into a name and a
 * value, and each known name parses its value through ParseNumber, ParseInt or ParseCamera, which
 * throw UsageError naming the option on malformed or out-of-range text. Any other argument not
 * starting with '-' is collected as a file name, and exactly two are required unless help was
 * asked for. A repeated scalar option overwrites the earlier value, while --camera accumulates.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace mas_convert {
namespace {

double ParseNumber(std::string_view option, std::string_view text)
{
    double value = 0.0;
    // from_chars must consume the whole text, so empty text, a leading space or '+', and trailing
    // characters all fail; isfinite also rejects inf and nan.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UsageError(std::string(option) + ": '" + std::string(text) + "' is not a number");
    return value;
}

int ParseInt(std::string_view option, std::string_view text, int low, int high)
{
    int value = 0;
    // A value beyond int gives result_out_of_range and is reported the same way as one outside
    // low..high.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(std::string(option) + ": '" + std::string(text) + "' is not a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high));
    return value;
}

CameraRange ParseCamera(std::string_view text)
{
    // The last '@' splits, so the name may itself contain '@': "a@b@1-2" gives name "a@b", start
    // 1, end 2.
    const std::size_t at = text.rfind('@');
    // The dash is the first one after the '@', so a negative start such as "C@-1-2" leaves an
    // empty start text, which ParseNumber rejects.
    const std::size_t dash = at == std::string_view::npos ? at : text.find('-', at + 1);
    if (at == 0 || at == std::string_view::npos || dash == std::string_view::npos)
        throw UsageError("--camera: '" + std::string(text) + "' is not NAME@START-END");
    CameraRange range;
    range.name = std::string(text.substr(0, at));
    range.start = ParseNumber("--camera", text.substr(at + 1, dash - at - 1));
    range.end = ParseNumber("--camera", text.substr(dash + 1));
    // An end equal to the start is accepted; "C@3-2" is rejected here.
    if (range.start < 0.0 || range.end < range.start)
        throw UsageError("--camera: the range of '" + range.name + "' must start at 0 or later and end after it starts");
    return range;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv)
{
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // For "--fps=25" the name is "--fps" and the value "25"; without '=' the whole argument is
        // the name and needValue throws for options that take a value.
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
        const auto needValue = [&] {
            if (eq == std::string_view::npos)
                throw UsageError(std::string(name) + " needs a value (" + std::string(name) + "=...)");
        };
        // The whole argument is compared, so "--help=x" falls through to the unknown-option error.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (name == "--scale") {
            needValue();
            options.scale = ParseNumber(name, value);
            // ParseNumber already refuses non-finite text; this rejects zero and negatives.
            if (!(*options.scale > 0.0))
                throw UsageError("--scale must be above 0");
        } else if (name == "--fps") {
            needValue();
            options.fps = ParseInt(name, value, 1, 240);
        } else if (name == "--ticks") {
            needValue();
            options.ticks = ParseInt(name, value, 1, 10000);
        } else if (name == "--animation") {
            needValue();
            options.animation = std::string(value);
        } else if (name == "--length") {
            needValue();
            options.length = ParseNumber(name, value);
            if (!(*options.length > 0.0) || *options.length > 3600.0)
                throw UsageError("--length must be above 0 and at most 3600 seconds");
        } else if (name == "--camera") {
            needValue();
            options.cameras.push_back(ParseCamera(value));
        } else if (name == "--max-texture") {
            needValue();
            options.maxTexture = ParseInt(name, value, 64, 512);
            // x & (x - 1) is zero only for powers of two: 256 & 255 is 0, while 192 & 191 is 128,
            // so only 64, 128, 256 and 512 pass.
            if ((options.maxTexture & (options.maxTexture - 1)) != 0)
                throw UsageError("--max-texture must be a power of two (64, 128, 256 or 512)");
        } else if (name == "--up") {
            needValue();
            if (value == "auto")
                options.up = UpChoice::kAuto;
            else if (value == "y")
                options.up = UpChoice::kY;
            else if (value == "z")
                options.up = UpChoice::kZ;
            else
                throw UsageError("--up must be auto, y or z");
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        } else {
            // A lone "-" and every argument not starting with '-' land here in command-line order:
            // the first is INPUT, the second OUTDIR.
            files.emplace_back(arg);
        }
    }
    // Help returns before the file count is checked, so "-h" alone succeeds, though every other
    // argument has still been parsed and can throw first.
    if (options.help)
        return options;
    if (files.size() != 2)
        throw UsageError("expected INPUT and OUTDIR");
    options.input = files[0];
    options.outDir = files[1];
    return options;
}

const char* HelpText()
{
    // A raw string literal has static storage, so the returned pointer stays valid for the whole
    // program.
    return R"(usage: mas-convert [options] INPUT OUTDIR

Converts a 3D scene (glTF/GLB, FBX, Collada, ASE, OBJ and the other formats
the Open Asset Import Library reads) into the demo's scene format:
OUTDIR/Data/01.mas, its textures as PNG beside it and the engine's own
dummy.png and firetexture.png, so that `psp-demo --app-dir=OUTDIR` plays it.

options:
  --scale=F           uniform scale of the whole scene (default: none)
  --fps=N             frames per second of the file's time base (default 30)
  --ticks=N           ticks per frame of the file's time base (default 160)
  --animation=NAME    the animation clip to convert (default: the first)
  --length=SECONDS    the scene's length (default: the clip's length, at
                      least 1 s); a clip shorter than it repeats
  --camera=NAME@START-END
                      the camera NAME is the active one from START to END
                      seconds; repeatable; only the cameras named are
                      written. Default: the file's cameras share the length
                      in file order; a file without one gets a camera that
                      frames the whole scene from a three-quarter view
  --max-texture=N     the largest texture side, 64 to 512 (default 512);
                      textures are resized to powers of two within it
  --up=auto|y|z       the source's up axis (default auto: the file's own
                      up-axis setting where it has one (FBX), else y: the
                      reader brings Collada and 3ds Max's ASE and 3DS files
                      to y up itself)
  -h, --help          this text

Coordinates: the engine and its scene files are right-handed with y up. A
y-up source keeps its axes; a z-up source is turned by the rotation that
maps (x, y, z) to (x, z, -y), so that its up becomes the engine's.

The output is written into a temporary directory beside OUTDIR and moved
into place at the end (an existing OUTDIR keeps its other files; its Data
directory is replaced). An input that cannot be read or converted, or an
OUTDIR that cannot be written, prints "error: <message>", exits with status
1 and leaves OUTDIR as it was. A command line not understood exits with 2.
)";
}

}  // namespace mas_convert
