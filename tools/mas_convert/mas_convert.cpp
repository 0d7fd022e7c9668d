// mas-convert [options] INPUT OUTDIR: converts a 3D scene into the demo's
// scene format (see --help).

#include <cstdio>
#include <exception>
#include <new>

#include "converter.h"
#include "diagnostics.h"
#include "options.h"

int main(int argc, char** argv)
{
    using namespace mas_convert;
    Options options;
    // A usage error exits with 2 and prints the help after the message. --help exits with 0 before
    // any conversion is attempted.
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "error: %s\n\n%s", e.what(), HelpText());
        return 2;
    }
    if (options.help) {
        std::fputs(HelpText(), stdout);
        return 0;
    }
    // A conversion failure exits with 1. bad_alloc is caught before std::exception so that it gets
    // its own fixed message.
    try {
        const Summary summary = Convert(options, stderr);
        PrintSummary(stdout, summary, options.outDir);
    } catch (const ConvertError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "error: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
