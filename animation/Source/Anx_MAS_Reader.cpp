// The importer's reading machinery: the line buffer that the file's pieces
// are appended to, the cutting into lines, the dispatch of every line to the
// handler of the current section, the token and number readers, keyword
// matching, and the small helpers every section handler shares.

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Anx_MAS_Importer.h"
#include "Anx_Scene.h"
#include "Orv_Error.h"
#include "Orv_Memory.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// The first line break in [p, stop), or stop. Eight bytes are looked at
// together while no byte among them can be one (a byte is a break when it
// equals '\n' or '\r', i.e. when it is zero after an XOR with either).
char* FindLineBreak(char* p, char* stop)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    while (stop - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (hasZeroByte(word ^ (kOnes * '\n')) || hasZeroByte(word ^ (kOnes * '\r')))
            break;
        p += 8;
    }
    while (p < stop && !IsLineBreak(*p))
        ++p;
    return p;
}

// Leading white space, which the run-time conversions skip.
const char* SkipConversionSpace(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    return p;
}

// The bytes that end a word (blanks and the NUL that ends the line), looked
// up in one step per byte of the scan.
struct WordEndTable {
    bool ends[256];
    constexpr WordEndTable() : ends()
    {
        ends[static_cast<unsigned char>(' ')] = true;
        ends[static_cast<unsigned char>('\t')] = true;
        ends[0] = true;
    }
};
constexpr WordEndTable kWordEnd;

bool EndsWord(char c) { return kWordEnd.ends[static_cast<unsigned char>(c)]; }

// The next word at cursor: blanks skipped, then up to the next blank or the
// end of the line. False when only blanks remain (the cursor then moves
// behind them) or when blanks and word do not fit the token buffer (the
// cursor stays).
bool NextWord(char*& cursor, char*& word, char*& end)
{
    char* p = cursor;
    while (IsBlank(*p))
        ++p;
    if (*p == '\0') {
        cursor = p;
        return false;
    }
    word = p;
    while (!EndsWord(*p))
        ++p;
    // One byte less when a blank follows the word.
    const std::ptrdiff_t limit = *p == '\0' ? Anx_MAS_Importer::kTokenSize - 1 : Anx_MAS_Importer::kTokenSize - 2;
    if (p - cursor > limit)
        return false;
    end = p;
    cursor = p;
    return true;
}

// The folding table: 'a' to 'z' and the second bytes of the UTF-8 forms of
// the three Nordic lower-case letters map to their upper-case bytes.
struct FoldTable {
    unsigned char map[256];
    constexpr FoldTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c)
            map[c] = static_cast<unsigned char>(c - 'a' + 'A');
        map[0xA5] = 0x85;  // å -> Å
        map[0xA4] = 0x84;  // ä -> Ä
        map[0xB6] = 0x96;  // ö -> Ö
    }
};
constexpr FoldTable kFold;

// A decimal integer as strtol reads one in base 10 from [p, end) (optional
// sign, digits, stopping at the first other character; 0 without leading
// digits), saturated to the range of int.
int DecimalToInt(const char* p, const char* end)
{
    p = SkipConversionSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;
    int64_t magnitude = 0;
    for (; p < end && IsDigit(*p); ++p) {
        if (magnitude < kLimit)
            magnitude = magnitude * 10 + (*p - '0');
    }
    if (magnitude > kLimit)
        magnitude = kLimit;
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

// The common short forms exactly: when the digits make an integer of at
// most 2^53 and the power of ten is at most 22, both are exact doubles and
// one multiplication or division rounds the value correctly, as the full
// conversion would. Answers false for everything else.
bool ExactDecimal(const char* p, const char* end, double& value)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t kMaxMantissa = uint64_t{1} << 53;
    uint64_t mantissa = 0;
    int exponent = 0;
    for (; p < end && IsDigit(*p); ++p) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        if (mantissa > kMaxMantissa)
            return false;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            if (mantissa > kMaxMantissa)
                return false;
            --exponent;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        if (q < end && IsDigit(*q)) {
            int written = 0;
            for (; q < end && IsDigit(*q); ++q) {
                written = written * 10 + (*q - '0');
                if (written > 1000)
                    return false;
            }
            exponent += negative ? -written : written;
        }
    }
    if (exponent < -22 || exponent > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
    return true;
}

// A decimal number as strtod reads it from [p, end), narrowed to float:
// optional sign, digits with an optional point, optional exponent; the
// numeric prefix counts and a text that does not start with a number gives
// 0. Only decimal forms count as numbers: "inf", "nan" and hexadecimal
// forms give 0 (of "0x10" only the leading 0 is a number).
float DecimalToFloat(const char* p, const char* end)
{
    p = SkipConversionSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end || !(IsDigit(p[0]) || (p[0] == '.' && p + 1 < end && IsDigit(p[1]))))
        return 0.0f;
    double value = 0.0;
    if (!ExactDecimal(p, end, value) && std::from_chars(p, end, value, std::chars_format::general).ec != std::errc()) {
        // Beyond the range of double: the run-time conversion answers the
        // overflow and underflow values. Such a number is rare; it is
        // converted from a terminated copy of its decimal prefix.
        char text[Anx_MAS_Importer::kTokenSize];
        const std::size_t length = std::min(static_cast<std::size_t>(end - p), sizeof text - 1);
        std::memcpy(text, p, length);
        text[length] = '\0';
        value = std::strtod(text, nullptr);
    }
    if (negative)
        value = -value;
    // Narrowing with round-to-nearest: from half an ulp above the largest
    // float on, the result is infinite.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (value >= kOverflow)
        return __builtin_huge_valf();
    if (value <= -kOverflow)
        return -__builtin_huge_valf();
    return static_cast<float>(value);
}

constexpr const char* kUnknownSection = "mMASSection.Peek() did not return a known section number";

// The keywords the top level of a scene file knows: a text that begins no
// line with one of them is no scene file of this format.
constexpr std::string_view kTopLevelKeywords[] = {"*3DSMAX_ASCIIEXPORT", "*COMMENT",      "*SCENE",
                                                  "*MATERIAL_LIST",      "*GEOMOBJECT",   "*CAMERAOBJECT",
                                                  "*LIGHTOBJECT",        "*GROUP"};

// The keyword that opens each section, for messages ("" for the root and
// the sections no keyword opens).
constexpr const char* kOpeningKeywords[kMASSectionCount] = {
    "",
    "*GROUP",
    "*GEOMOBJECT",
    "*NODE_TM",
    "*MESH",
    "*MESH_ANIMATION",
    "*MESH_VERTEX_LIST",
    "*MESH_FACE_LIST",
    "*MESH_TVERTLIST",
    "*MESH_TFACELIST",
    "*MESH_NORMALS",
    "*MESH_MAPPINGCHANNEL",
    "*SCENE",
    "*MATERIAL_LIST",
    "*MAP_DIFFUSE",
    "*MAP_REFLECT",
    "*CAMERAOBJECT",
    "*CAMERA_SETTINGS",
    "*TM_ANIMATION",
    "",
    "*CONTROL_POS_TRACK",
    "*SAMPLES",
    "*CONTROL_ROT_TRACK",
    "*SAMPLES",
    "*CONTROL_FLOAT_SAMPLE",
    "*SAMPLES",
    "",
    "*LIGHTOBJECT",
    "*LIGHT_SETTINGS",
    "*MESH_SKIN_MODIFIER",
    "*SKIN_INIT_TM",
    "*SKIN_BONE",
    "*BONE_INIT_TM",
    "*BONE_VERTICES",
    "*PARAMETER_ANIMATION",
    "",
};
static_assert(std::string_view(kOpeningKeywords[kMASControlFloatSamples]) == "*SAMPLES" &&
              std::string_view(kOpeningKeywords[kMASParameterAnimation]) == "*PARAMETER_ANIMATION");

// The first word of the line [line, end), "" when it is blank.
std::string_view FirstWord(const char* line, const char* end)
{
    while (line < end && IsBlank(*line))
        ++line;
    const char* word = line;
    while (line < end && !IsBlank(*line))
        ++line;
    return std::string_view(word, static_cast<std::size_t>(line - word));
}

bool IsTopLevelKeyword(std::string_view word)
{
    for (std::string_view keyword : kTopLevelKeywords) {
        if (word.size() == keyword.size() &&
            std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
                return Anx_MAS_Importer::FoldCase(a) == Anx_MAS_Importer::FoldCase(b);
            }))
            return true;
    }
    return false;
}

}  // namespace

Anx_MAS_Importer::Anx_MAS_Importer(Anx_Scene* scene, Anx_Node* parent) : mScene(scene), mParent(parent)
{
    mBuffer = static_cast<char*>(Orv::AllocateMemory(kPieceSize));
    std::memset(mBuffer, 0, kPieceSize);
    mBufferSize = kPieceSize;
    if (mParent)
        std::printf("WARNING: parent parameter not yet implemented in Anx_MAS_Importer!\n");
}

Anx_MAS_Importer::~Anx_MAS_Importer() { std::free(mBuffer); }

void Anx_MAS_Importer::Feed(const char* data, unsigned int length)
{
    // A NUL byte ends the text: the rest of the piece is dropped.
    const void* nul = std::memchr(data, 0, length);
    const std::size_t count = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : length;

    const std::size_t needed = static_cast<std::size_t>(mTextLength) + count + 1;
    if (needed > static_cast<std::size_t>(mBufferSize)) {
        // Growing by at least half keeps a line that spans many pieces
        // linear to assemble.
        std::size_t size = static_cast<std::size_t>(mBufferSize) + static_cast<std::size_t>(mBufferSize) / 2;
        if (size < needed)
            size = needed;
        if (size > static_cast<std::size_t>(INT_MAX)) {
            if (needed > static_cast<std::size_t>(INT_MAX))
                throw Orv::OutOfMemory("Out of memory while reading a line of the scene file");
            size = INT_MAX;
        }
        mBuffer = static_cast<char*>(Orv::ReallocateMemory(mBuffer, size));
        mBufferSize = static_cast<int>(size);
    }

    char* const stop = mBuffer + mTextLength + count;
    std::memcpy(mBuffer + mTextLength, data, count);
    *stop = '\0';

    // The unfinished line before this piece holds no line break: the scan
    // goes on where it ended, so every byte is looked at once.
    char* line = mBuffer;
    char* p = mBuffer + mTextLength;
    try {
        while ((p = FindLineBreak(p, stop)) < stop) {
            char* next = p;
            while (next < stop && IsLineBreak(*next))
                *next++ = '\0';
            // A run of breaks is one break; empty lines are not dispatched.
            if (p != line) {
                if (!mFormatSeen)
                    mFormatSeen = IsTopLevelKeyword(FirstWord(line, p));
                ParseLine(line);
            }
            line = next;
            p = next;
        }
    } catch (...) {
        mTextLength = 0;
        mBuffer[0] = '\0';
        throw;
    }

    mTextLength = static_cast<int>(stop - line);
    std::memmove(mBuffer, line, static_cast<std::size_t>(mTextLength));
    mBuffer[mTextLength] = '\0';
}

Anx_ImportResult Anx_MAS_Importer::Finish(const std::string& fileName)
{
    const std::string_view lastWord = FirstWord(mBuffer, mBuffer + mTextLength);
    if (!mFormatSeen)
        mFormatSeen = IsTopLevelKeyword(lastWord);
    if (!mFormatSeen) {
        std::printf("Warning: the file '%s' is not a scene file of this format: no line begins with one of its "
                    "top-level keywords.\n",
                    fileName.c_str());
        return Anx_ImportResult::kNotSceneFile;
    }
    // The blocks left open, outermost first: the sections above the root,
    // with the *MATERIAL block open inside its list. A group is not read
    // (no line of it closes it), so a file with one cannot be judged.
    std::vector<const char*> open;
    for (std::size_t i = 1; i < mMASSection.size(); ++i) {
        const int section = mMASSection[i];
        if (section == kMASGroup)
            return Anx_ImportResult::kClean;
        open.push_back(kOpeningKeywords[section]);
        if (section == kMASMaterialList && mCurrentMaterial >= 0)
            open.push_back("*MATERIAL");
    }
    if (lastWord == "}" && !open.empty())
        open.pop_back();
    if (open.empty())
        return Anx_ImportResult::kClean;
    std::printf("Warning: the file '%s' ends inside an open %s block (cut short?); the scene holds what was read.\n",
                fileName.c_str(), open.back());
    return Anx_ImportResult::kUnclosedBlock;
}

void Anx_MAS_Importer::ParseLine(char* line)
{
    mCursor = line;
    if (mMASSection.empty())
        throw Orv::Error(kUnknownSection);
    switch (static_cast<unsigned int>(mMASSection.back())) {
    case kMASRoot: ParseRoot(); break;
    case kMASGroup: ParseGroup(); break;
    case kMASGeomObject: ParseGeomObject(); break;
    case kMASNodeTM: ParseNodeTM(); break;
    case kMASMesh: ParseMesh(); break;
    case kMASMeshAnimation: ParseMeshAnimation(); break;
    case kMASMeshVertexList: ParseMeshVertexList(); break;
    case kMASMeshFaceList: ParseMeshFaceList(); break;
    case kMASMeshTVertList: ParseMeshTVertList(); break;
    case kMASMeshTFaceList: ParseMeshTFaceList(); break;
    case kMASMeshNormals: ParseMeshNormals(); break;
    case kMASMeshMappingChannel: ParseMeshMappingChannel(); break;
    case kMASScene: ParseScene(); break;
    case kMASMaterialList: ParseMaterialList(); break;
    case kMASMapDiffuse: ParseMapDiffuse(); break;
    case kMASMapReflect: ParseMapReflect(); break;
    case kMASCameraObject: ParseCameraObject(); break;
    case kMASCameraSettings: ParseCameraSettings(); break;
    case kMASTMAnimation: ParseTMAnimation(); break;
    case kMASControlPosBezier: ParseControlPosBezier(); break;
    case kMASControlPosTrack:
    case kMASControlPosSamples: ParseControlPosTrack(); break;
    case kMASControlRotTrack:
    case kMASControlRotSamples: ParseControlRotTrack(); break;
    case kMASControlFloatTrack:
    case kMASControlFloatSamples: ParseControlFloatTrack(); break;
    case kMASControlRotTCB: ParseControlRotTCB(); break;
    case kMASLightObject: ParseLightObject(); break;
    case kMASLightSettings: ParseLightSettings(); break;
    case kMASMeshSkinModifier: ParseMeshSkinModifier(); break;
    case kMASSkinInitTM: ParseSkinInitTM(); break;
    case kMASSkinBone: ParseSkinBone(); break;
    case kMASBoneInitTM: ParseBoneInitTM(); break;
    case kMASBoneVertices: ParseBoneVertices(); break;
    case kMASParameterAnimation: ParseParameterAnimation(); break;
    case kMASUnknown: ParseUnknown(); break;
    default: throw Orv::Error(kUnknownSection);
    }
}

// The sections no keyword can close: once current, they stay current.
void Anx_MAS_Importer::ParseGroup() { std::printf(">> unimplemented: %s.\n", "ParseGroup"); }
void Anx_MAS_Importer::ParseControlPosBezier() { std::printf(">> unimplemented: %s.\n", "ParseControlPosBezier"); }
void Anx_MAS_Importer::ParseControlRotTCB() { std::printf(">> unimplemented: %s.\n", "ParseControlRotTCB"); }
void Anx_MAS_Importer::ParseUnknown() { std::printf(">> unimplemented: %s.\n", "ParseUnknown"); }

bool Anx_MAS_Importer::ReadWord(char* token)
{
    char* word = nullptr;
    char* end = nullptr;
    if (!NextWord(mCursor, word, end)) {
        token[0] = '\0';
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(end - word);
    std::memcpy(token, word, length);
    token[length] = '\0';
    return true;
}

bool Anx_MAS_Importer::ReadString(char* text)
{
    char* p = mCursor;
    while (IsBlank(*p))
        ++p;
    if (*p != '"')
        return ReadWord(text);
    char* const start = p + 1;
    char* end = start;
    while (*end != '\0' && *end != '"')
        ++end;
    const std::size_t length = static_cast<std::size_t>(end - start);
    if (length > static_cast<std::size_t>(kTokenSize - 1)) {
        text[0] = '\0';
        return false;
    }
    std::memcpy(text, start, length);
    text[length] = '\0';
    mCursor = *end == '"' ? end + 1 : end;
    return true;
}

// The number readers convert the word in place, without copying it.
bool Anx_MAS_Importer::ReadInt(int& value)
{
    char* word = nullptr;
    char* end = nullptr;
    if (!NextWord(mCursor, word, end))
        return false;
    // A trailing ':' ("12:") ends the digits like any other character.
    value = DecimalToInt(word, end);
    return true;
}

bool Anx_MAS_Importer::ReadFloat(float& value)
{
    char* word = nullptr;
    char* end = nullptr;
    if (!NextWord(mCursor, word, end))
        return false;
    value = DecimalToFloat(word, end);
    return true;
}

float Anx_MAS_Importer::TextToFloat(const char* text) { return DecimalToFloat(text, text + std::strlen(text)); }

char Anx_MAS_Importer::FoldCase(char c)
{
    return static_cast<char>(kFold.map[static_cast<unsigned char>(c)]);
}

bool Anx_MAS_Importer::KeywordEquals(const char* token, const char* keyword)
{
    for (; *token != '\0' && *keyword != '\0'; ++token, ++keyword) {
        // Equal bytes (the common case) need no folding.
        if (*token != *keyword && FoldCase(*token) != FoldCase(*keyword))
            return false;
    }
    return *token == *keyword;
}

Anx_MaterialRecord* Anx_MAS_Importer::CurrentRecord() const
{
    if (mCurrentMaterial < 0)
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(mMaterialBase) + static_cast<std::size_t>(mCurrentMaterial);
    if (mMaterialBase < 0 || index >= mMaterialRecords.size())
        return nullptr;
    return mMaterialRecords[index];
}

float Anx_MAS_Importer::TicksToSeconds(float ticks) const { return ticks / (mFrameSpeed * mTicksPerFrame); }

Anx_Node* Anx_MAS_Importer::ActiveNode(const char* message) const
{
    if (mNodeStack.empty())
        throw Orv::Error(message);
    return mNodeStack.back();
}

bool Anx_MAS_Importer::BeginListLine()
{
    char* const start = mCursor;
    char* word = nullptr;
    char* end = nullptr;
    if (!NextWord(mCursor, word, end))
        return false;
    if (end - word == 1 && *word == '}') {
        mMASSection.pop_back();
        return false;
    }
    mCursor = start;
    return true;
}

bool Anx_MAS_Importer::OpenBlock(int section, const char* message)
{
    char token[kTokenSize];
    if (!ReadWord(token))
        return false;
    if (token[0] != '{' || token[1] != '\0')
        throw Orv::Error(message);
    mMASSection.push_back(section);
    return true;
}
