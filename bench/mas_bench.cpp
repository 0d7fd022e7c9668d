// The scene file importer on a large generated file (about 50 MB of text:
// geometry objects with vertices, faces, texture vertices and faces,
// normals, and position and rotation samples), read from memory with images
// skipped. Reports the text read per second (MB/s) and the vertices built
// per second. Target: 200 MB/s on one core:
//   taskset -c 0 build/release/bench/bench-mas
// With --write=FILE it only writes the generated text to FILE (to time
// whole runs of mas-info, or other readers, on the same scene).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Anx_ImportedScene.h"
#include "Anx_MAS_Importer.h"
#include "Anx_Scene.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "mas_info_lib.h"
#include "mas_memory_file.h"

namespace {

// Generation stops at the first object that takes the text to this size or past it, so the file
// ends a little over 50 MB.
constexpr std::size_t kTargetBytes = 50u * 1000u * 1000u;

// A small deterministic generator (the same text on every machine).
class Lcg {
public:
    // In [lo, hi).
    double Next(double lo, double hi)
    {
        // Each call advances the 64-bit state by a fixed multiply and add, wrapping modulo 2^64,
        // so a run from the fixed seed below yields the same sequence on every machine.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, which a double holds exactly, and dividing by 2^53 maps
        // them into [0, 1) before scaling to the range.
        return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
    }

private:
    uint64_t state = 0x2545F4914F6CDD1Dull;
};

// Accumulates the whole scene text; each Line call formats into a 256-byte buffer and appends the
// result with a newline.
class Writer {
public:
    __attribute__((format(printf, 2, 3))) void Line(const char* format, ...)
    {
        char line[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text.append(line, static_cast<std::size_t>(n));
        text += '\n';
    }
    std::string text;
};

// The generated text together with the number of mesh vertices it declares, which drives the
// vertices-per-second rate.
struct Scene {
    std::string text;
    uint64_t vertices = 0;
};

// One geometry object: a w x h grid of vertices, two triangles per cell,
// texture coordinates and normals per vertex, 100 position and rotation
// samples.
void WriteObject(Writer& out, Lcg& random, int index, int w, int h, uint64_t& vertices)
{
    // For a 16 x 16 grid: 256 vertices and 2 * 15 * 15 = 450 triangles; for 128 x 128, 16384
    // vertices and 32258 triangles.
    const int count = w * h;
    const int faces = 2 * (w - 1) * (h - 1);
    out.Line("*GEOMOBJECT {");
    out.Line("\t*NODE_NAME \"Object%05d\"", index);
    out.Line("\t*NODE_TM {");
    out.Line("\t\t*NODE_NAME \"Object%05d\"", index);
    out.Line("\t\t*TM_ROW0 1.0000\t0.0000\t0.0000");
    out.Line("\t\t*TM_ROW1 0.0000\t1.0000\t0.0000");
    out.Line("\t\t*TM_ROW2 0.0000\t0.0000\t1.0000");
    out.Line("\t\t*TM_ROW3 0.0000\t0.0000\t0.0000");
    out.Line("\t\t*TM_POS %.4f\t%.4f\t%.4f", random.Next(-100, 100), random.Next(-100, 100), random.Next(-100, 100));
    out.Line("\t\t*TM_ROTAXIS 0.0000\t0.0000\t1.0000");
    out.Line("\t\t*TM_ROTANGLE %.4f", random.Next(0, 3));
    out.Line("\t\t*TM_SCALE 1.0000\t1.0000\t1.0000");
    out.Line("\t}");
    out.Line("\t*MESH {");
    out.Line("\t\t*TIMEVALUE 0");
    out.Line("\t\t*MESH_NUMVERTEX %d", count);
    out.Line("\t\t*MESH_NUMFACES %d", faces);
    out.Line("\t\t*MESH_VERTEX_LIST {");
    // Vertices jitter within 0.3 of their grid point; row-major order gives vertex (x, y) the
    // index y * w + x, which the face lists rely on.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.Line("\t\t\t%.4f\t%.4f\t%.4f", x + random.Next(-0.3, 0.3), y + random.Next(-0.3, 0.3),
                     random.Next(-2, 2));
    out.Line("\t\t}");
    out.Line("\t\t*MESH_FACE_LIST {");
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            // The cell whose top-left vertex is a splits into (a, a+1, a+w) and (a+1, a+w+1, a+w);
            // with w = 16 the first cell gives 0 1 16 and 1 17 16.
            const int a = y * w + x;
            out.Line("\t\t\t%d:\t%d\t%d", a, a + 1, a + w);
            out.Line("\t\t\t%d:\t%d\t%d", a + 1, a + w + 1, a + w);
        }
    out.Line("\t\t}");
    out.Line("\t\t*MESH_NUMTVERTEX %d", count);
    out.Line("\t\t*MESH_MAPPINGCHANNEL 1 {");
    out.Line("\t\t\t*MESH_TVERTLIST {");
    // Texture coordinates spread the grid over 0 to 1; with w = 16 the u values step by 1/15.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.Line("\t\t\t\t%.4f\t%.4f\t0.0000", static_cast<double>(x) / (w - 1), static_cast<double>(y) / (h - 1));
    out.Line("\t\t\t}");
    out.Line("\t\t\t*MESH_TFACELIST {");
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const int a = y * w + x;
            out.Line("\t\t\t\t%d\t%d\t%d", a, a + 1, a + w);
            out.Line("\t\t\t\t%d\t%d\t%d", a + 1, a + w + 1, a + w);
        }
    out.Line("\t\t\t}");
    out.Line("\t\t}");
    out.Line("\t\t*MESH_NORMALS {");
    // Each face gets one face normal and three vertex normals; the modulo keeps each vertex index
    // below count.
    for (int f = 0; f < faces; ++f) {
        out.Line("\t\t\t*MESH_FACENORMAL %d\t0.0000\t0.0000\t1.0000", f);
        for (int k = 0; k < 3; ++k)
            out.Line("\t\t\t*MESH_VERTEXNORMAL %d\t%.4f\t%.4f\t%.4f", (f / 2 + k) % count, random.Next(-0.1, 0.1),
                     random.Next(-0.1, 0.1), 0.9950);
    }
    out.Line("\t\t}");
    out.Line("\t}");
    out.Line("\t*PROP_CASTSHADOW 1");
    out.Line("\t*PROP_RECVSHADOW 0");
    out.Line("\t*MATERIAL_REF 0");
    out.Line("\t*TM_ANIMATION {");
    out.Line("\t\t*NODE_NAME \"Object%05d\"", index);
    out.Line("\t\t*CONTROL_POS_TRACK {");
    out.Line("\t\t\t*SAMPLES {");
    // Sample times step by 160, the SCENE_TICKSPERFRAME in the header, so the 100 samples fall one
    // per frame, at ticks 0 to 15840.
    for (int k = 0; k < 100; ++k)
        out.Line("\t\t\t\t%d\t%.4f\t%.4f\t%.4f", 160 * k, random.Next(-100, 100), random.Next(-100, 100),
                 random.Next(-100, 100));
    out.Line("\t\t\t}");
    out.Line("\t\t}");
    out.Line("\t\t*CONTROL_ROT_TRACK {");
    out.Line("\t\t\t*SAMPLES {");
    // Rotation samples keep one axis and raise the angle by 0.01 per sample, with no random draws.
    for (int k = 0; k < 100; ++k)
        out.Line("\t\t\t\t%d\t0.0000\t0.0000\t1.0000\t%.4f", 160 * k, 0.01 * k);
    out.Line("\t\t\t}");
    out.Line("\t\t}");
    out.Line("\t}");
    out.Line("}");
    vertices += static_cast<uint64_t>(count);
}

const Scene& GeneratedScene()
{
    // Built once on first use as a function-local static, so the benchmark and --write share the
    // same text without generating it again.
    static const Scene scene = [] {
        Scene s;
        Writer out;
        Lcg random;
        out.Line("*3DSMAX_ASCIIEXPORT\t330");
        out.Line("*COMMENT \"Generated for the importer's benchmark\"");
        out.Line("*SCENE {");
        out.Line("\t*SCENE_FIRSTFRAME 0");
        out.Line("\t*SCENE_LASTFRAME 100");
        out.Line("\t*SCENE_FRAMESPEED 30");
        out.Line("\t*SCENE_TICKSPERFRAME 160");
        out.Line("}");
        out.Line("*MATERIAL_LIST {");
        out.Line("\t*MATERIAL_COUNT 1");
        out.Line("\t*MATERIAL 0 {");
        out.Line("\t\t*MATERIAL_DIFFUSE 0.8000\t0.8000\t0.8000");
        out.Line("\t\t*MAP_DIFFUSE {");
        out.Line("\t\t\t*BITMAP \"C:\\maps\\ground.png\"");
        out.Line("\t\t}");
        out.Line("\t}");
        out.Line("}");
        // Meshes of growing sizes, up to 16384 vertices, so that a mesh
        // growing vertex by vertex shows.
        const int sides[] = {16, 32, 64, 128};
        // Sides cycle 16, 32, 64, 128, one object per step, until the text reaches kTargetBytes.
        for (int i = 0; out.text.size() < kTargetBytes; ++i)
            WriteObject(out, random, i, sides[i % 4], sides[i % 4], s.vertices);
        s.text = std::move(out.text);
        return s;
    }();
    return scene;
}

void BM_ImportMAS(benchmark::State& state)
{
    const Scene& input = GeneratedScene();
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory, which
    // serves as the folder passed with the in-memory file.
    char pattern[] = "/tmp/bench-mas-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string directory = std::string(pattern) + "/";
    // Image loading is switched off for all iterations and back on afterwards.
    Kel_SetImagesSkipped(true);
    for (auto _ : state) {
        // Building the empty scene, the memory file and the folder stays outside the timed region;
        // only ImportMAS is timed.
        state.PauseTiming();
        {
            Anx_ImportedScene imported;
            Anx_Scene& scene = imported.GetScene();
            mas_info::MemoryFile file(input.text.data(), input.text.size(), directory);
            const Orv::PSPDirectory folder(directory);
            state.ResumeTiming();
            scene.ImportMAS(&file, folder, nullptr);
            // The pause holds to the block's end so destroying the imported scene is not timed
            // either; timing resumes before the next iteration, keeping pauses and resumes paired.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    Kel_SetImagesSkipped(false);
    delete gDummyTexture;
    gDummyTexture = nullptr;
    std::filesystem::remove_all(directory);

    const auto iterations = static_cast<double>(state.iterations());
    // Bytes processed lets the library print bytes per second; the kIsRate counters are divided by
    // elapsed time, so 10 iterations of a 50 MB file in 2.5 s show 200 MB/s.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.text.size()));
    // Rates (shown per second): the text read and the vertices built.
    state.counters["MB"] =
        benchmark::Counter(iterations * static_cast<double>(input.text.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["vertices"] =
        benchmark::Counter(iterations * static_cast<double>(input.vertices), benchmark::Counter::kIsRate);
    // The file.
    state.counters["file_MB"] = static_cast<double>(input.text.size()) / 1e6;
    state.counters["file_vertices"] = static_cast<double>(input.vertices);
}
BENCHMARK(BM_ImportMAS)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Writes the generated scene to path; false (said on stderr) when it cannot.
bool WriteScene(const char* path)
{
    const std::string& text = GeneratedScene().text;
    // Binary mode writes the text byte for byte; closing before the check makes a failed final
    // flush show in the stream state.
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "bench-mas: cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr char kWrite[] = "--write=";
    constexpr std::size_t kWriteLength = sizeof kWrite - 1;
    // Checked before benchmark::Initialize, which does not know the flag: it must be the only
    // argument and carry a non-empty path, otherwise the arguments go to the library and an
    // unrecognised one ends the run with 1.
    if (argc == 2 && std::strncmp(argv[1], kWrite, kWriteLength) == 0 && argv[1][kWriteLength] != '\0')
        return WriteScene(argv[1] + kWriteLength) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
