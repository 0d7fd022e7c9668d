// The demo program end to end: every test runs the real program on its own
// copy of the generated data in a temporary application directory, and
// checks what a user sees: the progress lines, the pictures, the exit
// status, the error report and the recording.

#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "child_process.h"
#include "recording_reader.h"

namespace {

namespace fs = std::filesystem;
using test_support::Child;
using test_support::DescribeStatus;
using test_support::Lines;
using test_support::ReadRecording;
using test_support::Recording;

constexpr double kDisplayPeriod = 1001.0 / 60000.0;
// Every run is bounded: a hung program fails its test.
constexpr double kRunLimitSeconds = 90.0;
// The music the tests play: ATRAC3, 54 s.
constexpr const char* kMusicFile = "methane-snd0.at3";

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Quoted(const std::string& text)
{
    return "\n----- output -----\n" + text + "------------------";
}

// A temporary application directory; the program's data is copied in by
// the test that wants it.
class DemoRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/psp-demo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // The generated data, the bundled music with it.
    void CopyData()
    {
        fs::copy(DEMO_DATA_DIR, dir + "/Data", fs::copy_options::recursive);
    }
    // The data without any music.
    void CopySilentData()
    {
        CopyData();
        fs::remove(dir + "/Data/tunza.at3");
    }
    // A real piece of music as the demo's track, in place of the bundled
    // one; false when the music files are not beside the repository.
    bool CopyMusic()
    {
        const std::string music = std::string(DEMO_AUDIO_DIR) + "/" + kMusicFile;
        if (!Exists(music))
            return false;
        fs::copy_file(music, dir + "/Data/tunza.at3", fs::copy_options::overwrite_existing);
        return true;
    }
    std::string MakeDirectory(const std::string& name)
    {
        const std::string path = dir + "/" + name;
        mkdir(path.c_str(), 0755);
        return path;
    }

    // The program with its application directory.
    std::vector<std::string> Arguments(std::vector<std::string> options) const
    {
        options.push_back("--app-dir=" + dir);
        return options;
    }

    // A whole run; the music is in Data or not.
    void CheckWholeRun(bool music);

    std::string dir;
};

#define SKIP_WITHOUT_MUSIC(test)                                                                   \
    do {                                                                                           \
        if (!(test)->CopyMusic())                                                                  \
            GTEST_SKIP() << "no music file " << kMusicFile << " in " DEMO_AUDIO_DIR " (the test " \
                         << "needs the audio files beside the repository)";                      \
    } while (0)

// ---------------------------------------------------------------------------
// The progress lines of a whole run.

// Matches a whole line against a pattern whose text stands for itself except
// for the placeholders "<n>" (decimal digits), "<x>" (hexadecimal digits)
// and "<r>" (digits, a point, digits). The text of each placeholder is put
// in `values`.
bool MatchLine(const std::string& line, const std::string& pattern, std::vector<std::string>& values)
{
    values.clear();
    std::size_t at = 0;
    auto digits = [&](bool hex) {
        const std::size_t from = at;
        while (at < line.size() && (hex ? std::isxdigit(static_cast<unsigned char>(line[at]))
                                        : std::isdigit(static_cast<unsigned char>(line[at]))))
            ++at;
        return at > from;
    };
    for (std::size_t p = 0; p < pattern.size();) {
        const std::string_view rest = std::string_view(pattern).substr(p);
        if (rest.starts_with("<n>") || rest.starts_with("<x>") || rest.starts_with("<r>")) {
            const std::size_t from = at;
            const char kind = rest[1];
            if (!digits(kind == 'x'))
                return false;
            if (kind == 'r' && (at >= line.size() || line[at++] != '.' || !digits(false)))
                return false;
            values.push_back(line.substr(from, at - from));
            p += 3;
        } else {
            if (at >= line.size() || line[at] != pattern[p])
                return false;
            ++at;
            ++p;
        }
    }
    return at == line.size();
}

struct RunFigures {
    std::vector<int> freeKilobytes;  // in the order printed
    double fps = 0.0;
};

// Checks the standard output of a run to its end, line for line; returns the
// figures it holds. Some lines have two forms, separated by '|'.
RunFigures CheckSequence(const std::string& out, bool music)
{
    const std::vector<std::string> expected = {
        "Listing arguments..",
        "Clock speed already at 333 MHz. Good.|CPU Speed set to <n> MHz. Setting to 333 MHz.",
        "Before loading: <n>kB RAM free.",
        "Initializing at3-playback",
        "Loading at3...",
        music ? "Atrac3Music addr. 0x<x>." : "Loading of atrac3-file failed.",
        "After loading atrac3: <n>kB RAM free.",
        "Scene was loaded and initialized in <r> seconds.",
        "After loading scene1: <n>kB RAM free.",
        "Starting playback of at3...",
        "FPS: <r>",
        "After disposing scene1: <n>kB RAM free.",
        "Freeing at3..",
        "On exit: <n>kB RAM free.",
    };
    RunFigures figures;
    const std::vector<std::string> lines = Lines(out);
    EXPECT_EQ(lines.size(), expected.size()) << Quoted(out);
    for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
        const std::string& pattern = expected[i];
        const std::size_t bar = pattern.find('|');
        std::vector<std::string> values;
        if (!MatchLine(lines[i], pattern.substr(0, bar), values) &&
            (bar == std::string::npos || !MatchLine(lines[i], pattern.substr(bar + 1), values))) {
            ADD_FAILURE() << "line " << i + 1 << " is '" << lines[i] << "', expected '" << pattern << "'"
                          << Quoted(out);
            break;
        }
        if (pattern.find("RAM free") != std::string::npos)
            figures.freeKilobytes.push_back(std::stoi(values[0]));
        else if (pattern == "FPS: <r>")
            figures.fps = std::stod(values[0]);
    }
    return figures;
}

// ---------------------------------------------------------------------------
// Screenshots.

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

std::string ReadPng(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return path + ": " + image.message;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        const std::string message = path + ": " + image.message;
        png_image_free(&image);
        return message;
    }
    return "";
}

std::size_t DistinctColours(const Picture& p)
{
    std::vector<uint32_t> colours;
    colours.reserve(p.rgb.size() / 3);
    for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        colours.push_back(static_cast<uint32_t>(p.rgb[i]) << 16 | static_cast<uint32_t>(p.rgb[i + 1]) << 8 |
                          p.rgb[i + 2]);
    std::sort(colours.begin(), colours.end());
    return static_cast<std::size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The share of pixels whose colour differs by more than a little.
double ChangedShare(const Picture& a, const Picture& b)
{
    std::size_t changed = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; ++k)
            d = std::max(d, std::abs(a.rgb[i + k] - b.rgb[i + k]));
        changed += d > 24 ? 1 : 0;
    }
    return static_cast<double>(changed) / static_cast<double>(a.rgb.size() / 3);
}

// The frame numbers of the screenshots in a directory, and their names.
std::vector<std::pair<int, std::string>> Screenshots(const std::string& directory)
{
    std::vector<std::pair<int, std::string>> shots;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string file = entry.path().filename().string();
        std::vector<std::string> number;
        if (MatchLine(file, "frame-<n>.png", number) && number[0].size() == 6)
            shots.emplace_back(std::stoi(number[0]), entry.path().string());
        else
            ADD_FAILURE() << "unexpected file " << file;
    }
    std::sort(shots.begin(), shots.end());
    return shots;
}

// A whole headless run at two frames per second of scene time: 240 frames,
// with screenshots spread over the 120 seconds.
void DemoRunTest::CheckWholeRun(bool music)
{
    const std::string shots = MakeDirectory("shots");
    const std::vector<double> times = {5, 35, 65, 100};
    Child run(DEMO_PROGRAM, Arguments({"--headless", "--frame-step=0.5", "--audio=none", "--screenshot=5,35,65,100",
                                       "--out=" + shots, "--stats"}));
    const int status = run.Wait(kRunLimitSeconds);
    ASSERT_FALSE(run.timedOut) << "the run did not end" << Quoted(run.out + run.err);
    ASSERT_EQ(DescribeStatus(status), "exit 0") << Quoted(run.err);

    const RunFigures figures = CheckSequence(run.out, music);
    // The probe's figure is a whole number of its 10 kB blocks.
    EXPECT_EQ(figures.freeKilobytes.size(), 5u);
    for (int kb : figures.freeKilobytes) {
        EXPECT_GT(kb, 0);
        EXPECT_EQ(kb % 10, 0) << kb;
    }
    if (figures.freeKilobytes.size() == 5) {
        // Loading takes memory; disposing of the scene gives it back.
        EXPECT_LE(figures.freeKilobytes[2], figures.freeKilobytes[1]);
        EXPECT_LE(figures.freeKilobytes[1], figures.freeKilobytes[0]);
        EXPECT_GE(figures.freeKilobytes[3], figures.freeKilobytes[2]);
        // With the whole music file read into the heap the scene still
        // loads with room to spare (some 6 MB with the bundled music).
        EXPECT_GE(figures.freeKilobytes[2], 3000) << "free after loading the scene";
    }

    // The graphics engine's count of frames, and the demo's own figure.
    const std::size_t stats = run.err.find("graphics engine: ");
    ASSERT_NE(stats, std::string::npos) << Quoted(run.err);
    const int frames = std::atoi(run.err.c_str() + stats + 17);
    EXPECT_GE(frames, 239);
    EXPECT_LE(frames, 241);
    EXPECT_NEAR(figures.fps, frames / 120.0, 0.011);

    // One screenshot per time, of the frame shown then (frame 1 at 0 s).
    const std::vector<std::pair<int, std::string>> files = Screenshots(shots);
    ASSERT_EQ(files.size(), times.size());
    std::vector<Picture> pictures(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].second);
        EXPECT_NEAR(files[i].first, times[i] / 0.5 + 1, 1);
        ASSERT_EQ(ReadPng(files[i].second, pictures[i]), "");
        EXPECT_EQ(pictures[i].width, 480);
        EXPECT_EQ(pictures[i].height, 272);
        // The lit, textured hall shows some 40000 colours; a blank or flat
        // picture a handful.
        EXPECT_GT(DistinctColours(pictures[i]), 10000u);
    }
    // The camera moves through the hall: no two pictures alike (between
    // 60 and 90 per cent of the pixels change).
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_GT(ChangedShare(pictures[i], pictures[j]), 0.3) << files[i].second << " and " << files[j].second;
}

TEST_F(DemoRunTest, SilentHeadlessRunShowsTheWholeSequence)
{
    CopySilentData();
    CheckWholeRun(false);
}

TEST_F(DemoRunTest, HeadlessRunWithMusicShowsTheWholeSequence)
{
    CopyData();
    SKIP_WITHOUT_MUSIC(this);
    CheckWholeRun(true);
}

// Screenshots: a relative --out is the caller's, not the application
// directory the program moves to; a time the run never reaches, a file that
// cannot be written or an --out that is no directory ends the run as failed,
// with a line on the standard error saying why.
TEST_F(DemoRunTest, ScreenshotsGoWhereAskedOrTheRunSaysWhyAndFails)
{
    CopyData();
    const std::string shots = MakeDirectory("shots");
    const std::string relativeShots = fs::relative(shots, fs::current_path()).string();
    const std::string notADirectory = dir + "/file";
    std::ofstream(notADirectory) << "x";
    struct Case {
        std::string out;
        std::string times;
        std::string status;
        std::string message;  // on stderr; empty: nothing on stderr about screenshots
        int files;            // written into shots
    };
    const Case cases[] = {
        {relativeShots, "30", "exit 0", "", 1},
        {shots, "30,200", "exit 1", "screenshot at 200 s not taken: the run ended at 119", 1},
        {"/proc", "30", "exit 1", "screenshot failed: /proc/frame-", 0},
        {notADirectory, "30", "exit 2", "the screenshot directory '" + notADirectory + "' is not a directory", 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(shots);
        MakeDirectory("shots");
        Child run(DEMO_PROGRAM, Arguments({"--headless", "--frame-step=1", "--audio=none", "--screenshot=" + c.times,
                                           "--out=" + c.out}));
        const int status = run.Wait(kRunLimitSeconds);
        ASSERT_FALSE(run.timedOut) << "the run did not end" << Quoted(run.out + run.err);
        EXPECT_EQ(DescribeStatus(status), c.status) << c.out << Quoted(run.err);
        if (c.message.empty())
            EXPECT_EQ(run.err.find("screenshot"), std::string::npos) << c.out << Quoted(run.err);
        else
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.out << Quoted(run.err);
        const auto written = std::distance(fs::directory_iterator(shots), fs::directory_iterator());
        EXPECT_EQ(written, c.files) << c.out;
    }
}

// ---------------------------------------------------------------------------
// Errors while loading the scene.

// The six lines of the report of an error nobody caught, on the standard
// error.
void ExpectReport(const std::string& err, const std::string& error)
{
    const std::string rule = "+" + std::string(78, '-');
    const std::vector<std::string> expected = {
        rule,
        "| Application error: Uncaught exception",
        "| " + error,
        "| The above exception was not caught by the application. Please report this",
        "| entire message to the author of the application you are running.",
        rule,
    };
    const std::vector<std::string> lines = Lines(err);
    const auto first = std::find(lines.begin(), lines.end(), rule);
    ASSERT_NE(first, lines.end()) << Quoted(err);
    ASSERT_GE(lines.end() - first, 6) << Quoted(err);
    EXPECT_EQ(std::vector<std::string>(first, first + 6), expected) << Quoted(err);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A data directory the program cannot use ends the run with status 1 and
// the report naming the error, before any frame; text that is no scene at
// all is read as an empty scene, which the run shows without a camera.
TEST_F(DemoRunTest, BrokenDataEndsInTheReportOrAnEmptyScene)
{
    struct Case {
        const char* what;
        void (*spoil)(const std::string& data);  // null: no Data directory at all
        int status;
        std::string said;  // the report's error line, or a line of the output
    };
    const Case cases[] = {
        {"no Data directory", nullptr, 1, "Orv::CannotOpen: Unable to open directory ./Data/."},
        {"no scene file", [](const std::string& data) { fs::remove(data + "/01.mas"); }, 1,
         "Orv::NotFound: The file ./Data/01.mas could not be opened as it does not exist."},
        {"scene of another version",
         [](const std::string& data) {
             WriteText(data + "/01.mas", "*3DSMAX_ASCIIEXPORT\t200\n" + ReadText(data + "/01.mas"));
         },
         1, "Orv::Error: MASLoader currently only supports MAS version 330"},
        {"scene ending in an object keyword without its brace",
         [](const std::string& data) {
             const std::string scene = ReadText(data + "/01.mas");
             const std::size_t object = scene.find("*GEOMOBJECT");
             WriteText(data + "/01.mas", scene.substr(0, object) + "*GEOMOBJECT\n");
         },
         1, "Orv::Error: Incorrect *GEOMOBJECT command in Varn_MASLoader::ParseRoot"},
        {"texture missing", [](const std::string& data) { fs::remove(data + "/dummy.png"); }, 1,
         "Orv::NotFound: The file ./Data/dummy.png could not be opened as it does not exist."},
        {"scene of random bytes",
         [](const std::string& data) {
             std::string noise(4096, '\0');
             uint32_t x = 12345;
             for (char& c : noise) {
                 x = x * 1103515245u + 12345u;
                 c = static_cast<char>(x >> 24);
             }
             WriteText(data + "/01.mas", noise);
         },
         0, "No active camera at time 0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = dir + "/Data";
        fs::remove_all(data);
        if (c.spoil != nullptr) {
            CopyData();
            c.spoil(data);
        }
        // Twelve frames of ten seconds.
        Child run(DEMO_PROGRAM, Arguments({"--headless", "--frame-step=10", "--audio=none"}));
        const int status = run.Wait(kRunLimitSeconds);
        ASSERT_FALSE(run.timedOut) << "the run did not end" << Quoted(run.out + run.err);
        EXPECT_EQ(DescribeStatus(status), "exit " + std::to_string(c.status)) << Quoted(run.err);
        if (c.status == 0) {
            EXPECT_NE(run.out.find(c.said), std::string::npos) << Quoted(run.out);
            EXPECT_NE(run.out.find("\nFPS: "), std::string::npos) << Quoted(run.out);
            EXPECT_EQ(run.err.find("Uncaught exception"), std::string::npos) << Quoted(run.err);
            continue;
        }
        ExpectReport(run.err, c.said);
        // The music was tried before the scene; the scene never finished
        // loading and no frame was drawn.
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << Quoted(run.out);
        EXPECT_EQ(lines.back().rfind("After loading atrac3: ", 0), 0u) << Quoted(run.out);
    }
}

// ---------------------------------------------------------------------------
// Recording.

// A recorded run with music, ended early by an interrupt once two seconds
// of the demo have been shown: the file is finished, holds the pictures at
// the display's rate and the music beside them, of the same length, and the
// music plays up to the interrupt.
TEST_F(DemoRunTest, RecordingEndedByInterruptHoldsPicturesAndMusicInStep)
{
    CopyData();
    SKIP_WITHOUT_MUSIC(this);
    const std::string file = dir + "/run.mp4";
    const std::string shots = MakeDirectory("shots");
    // The screenshot of the frame shown at 2 s says how far the run is.
    const std::string marker = shots + "/frame-000121.png";
    Child run(DEMO_PROGRAM, Arguments({"--record=" + file, "--audio=none", "--screenshot=2", "--out=" + shots}));
    ASSERT_TRUE(run.Started());
    for (int i = 0; i < 600 && !Exists(marker) && run.Running(); ++i)
        usleep(100000);
    run.Signal(SIGINT);
    const int status = run.Wait(kRunLimitSeconds);
    ASSERT_FALSE(run.timedOut) << "the run did not end after the interrupt" << Quoted(run.out + run.err);
    ASSERT_TRUE(Exists(marker)) << "the run never showed its second second" << Quoted(run.out + run.err);
    ASSERT_EQ(DescribeStatus(status), "exit 0") << Quoted(run.err);
    // The music was loaded and started; the run did not get to its end.
    EXPECT_NE(run.out.find("Atrac3Music addr. 0x"), std::string::npos) << Quoted(run.out);
    EXPECT_NE(run.out.find("Starting playback of at3...\n"), std::string::npos) << Quoted(run.out);
    EXPECT_EQ(run.out.find("FPS: "), std::string::npos) << Quoted(run.out);
    EXPECT_NE(run.err.find("written to " + file), std::string::npos) << Quoted(run.err);
    EXPECT_EQ(run.err.find("is missing"), std::string::npos) << Quoted(run.err);

    Recording r;
    ASSERT_EQ(ReadRecording(file, r), "");
    EXPECT_EQ(r.videoStreams, 1);
    EXPECT_EQ(r.audioStreams, 1);
    EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(r.audioCodec, AV_CODEC_ID_AAC);
    EXPECT_EQ(r.frameRate.num * 1001, r.frameRate.den * 60000) << r.frameRate.num << "/" << r.frameRate.den;
    // Every frame up to the interrupt (the screenshot may be taken just
    // before its frame is recorded), one per display period.
    ASSERT_GE(r.frameTimes.size(), 120u);
    for (std::size_t i = 0; i < r.frameTimes.size(); ++i)
        ASSERT_NEAR(r.frameTimes[i], static_cast<double>(i) * kDisplayPeriod, 1e-3) << "frame " << i;
    const double seconds = static_cast<double>(r.frameTimes.size()) * kDisplayPeriod;
    EXPECT_NEAR(r.videoSeconds, seconds, 1e-3);
    EXPECT_NEAR(r.audioSeconds, r.videoSeconds, 2 * kDisplayPeriod);

    // The music is heard from the start to the interrupt: the track is loud
    // throughout (RMS 0.2 in every quarter second but its first, 0.07), so
    // no quarter second of the recording is near silent. The encoder's last
    // frame is left out.
    ASSERT_GT(r.audioRate, 0);
    const std::size_t window = static_cast<std::size_t>(r.audioRate) / 4;
    ASSERT_GT(r.left.size(), 2048 + window);
    for (std::size_t from = 0; from + window <= r.left.size() - 2048; from += window) {
        double power = 0.0;
        for (std::size_t i = from; i < from + window; ++i)
            power += static_cast<double>(r.left[i]) * r.left[i];
        const double rms = std::sqrt(power / static_cast<double>(window));
        ASSERT_GT(rms, 0.02) << "the sound is silent from " << static_cast<double>(from) / r.audioRate << " s of "
                             << seconds << " s";
    }
}

// A run's length, headless or recorded, ends it as HOME does; a recording's
// container is its name's extension, and a name without one of ours is
// refused before anything runs.
TEST_F(DemoRunTest, DurationEndsTheRunAndTheExtensionChoosesTheContainer)
{
    CopyData();
    struct Case {
        std::string file;       // recorded to, or empty: headless only
        const char* container;  // as the reader names it; null: refused
    };
    const Case cases[] = {
        {"clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"clip.MKV", "matroska,webm"},
        {"clip.mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"", nullptr},
        {"clip.avi", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.empty() ? "headless" : c.file);
        const std::string file = dir + "/" + c.file;
        const std::string shots = MakeDirectory("shots-" + c.file);
        std::vector<std::string> options{"--audio=none", "--duration=1.5", "--screenshot=1.4", "--out=" + shots};
        options.push_back(c.file.empty() ? "--headless" : "--record=" + file);
        Child run(DEMO_PROGRAM, Arguments(options));
        const int status = run.Wait(kRunLimitSeconds);
        ASSERT_FALSE(run.timedOut) << Quoted(run.out + run.err);
        if (!c.file.empty() && c.container == nullptr) {
            EXPECT_EQ(DescribeStatus(status), "exit 2") << Quoted(run.err);
            EXPECT_NE(run.err.find("must end in .mp4, .mkv or .mov"), std::string::npos) << Quoted(run.err);
            EXPECT_FALSE(Exists(file));
            continue;
        }
        EXPECT_EQ(DescribeStatus(status), "exit 0") << Quoted(run.err);
        // Ended early: the sequence started, its closing lines never came.
        EXPECT_NE(run.out.find("Starting playback of at3...\n"), std::string::npos) << Quoted(run.out);
        EXPECT_EQ(run.out.find("FPS: "), std::string::npos) << Quoted(run.out);
        EXPECT_TRUE(Exists(shots + "/frame-000085.png")) << Quoted(run.err);
        if (c.file.empty())
            continue;
        Recording r;
        ASSERT_EQ(ReadRecording(file, r), "");
        EXPECT_EQ(r.container, c.container);
        EXPECT_EQ(r.videoCodec, AV_CODEC_ID_H264);
        EXPECT_EQ(r.audioCodec, AV_CODEC_ID_AAC);
        // The frames shown before 1.5 s: 0 to 89 display periods.
        EXPECT_EQ(r.frameTimes.size(), 90u);
    }
}

// Hidden debug text: the same frame without the statistics line at its top,
// the picture under it untouched.
TEST_F(DemoRunTest, HiddenDebugTextLeavesThePictureAlone)
{
    CopyData();
    Picture pictures[2];
    for (int hidden = 0; hidden < 2; ++hidden) {
        const std::string shots = MakeDirectory(hidden != 0 ? "hidden" : "shown");
        std::vector<std::string> options{"--headless", "--frame-step=0.25", "--audio=none", "--duration=31",
                                         "--screenshot=30.25", "--out=" + shots};
        if (hidden != 0)
            options.push_back("--hide-debug-text");
        Child run(DEMO_PROGRAM, Arguments(options));
        ASSERT_EQ(DescribeStatus(run.Wait(kRunLimitSeconds)), "exit 0") << Quoted(run.err);
        ASSERT_EQ(ReadPng(shots + "/frame-000122.png", pictures[hidden]), "");
    }
    // The line is the first row of 8-pixel cells.
    const std::size_t lineBytes = 480u * 8u * 3u;
    const std::vector<uint8_t>& shown = pictures[0].rgb;
    const std::vector<uint8_t>& hidden = pictures[1].rgb;
    ASSERT_EQ(shown.size(), hidden.size());
    EXPECT_FALSE(std::equal(shown.begin(), shown.begin() + lineBytes, hidden.begin())) << "no text was hidden";
    EXPECT_TRUE(std::equal(shown.begin() + lineBytes, shown.end(), hidden.begin() + lineBytes))
        << "the picture under the line changed";
}

}  // namespace
