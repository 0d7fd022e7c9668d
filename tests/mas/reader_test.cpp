// The importer's reading machinery: cutting pieces into lines, the token and
// number readers with their limits, keyword matching, the section dispatch,
// and what the end of the file says about the file as a whole.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mas_test_support.h"

namespace {

using mas_test::FedImporter;
using mas_test::SceneFixture;

// The lines a handler saw, made visible: inside a parameter animation every
// "*PARAMETER name" line prints the name, so the output lists the lines
// that arrived, in order and whole.
const char* const kParameterSection = "*MATERIAL_LIST {\n*PARAMETER_ANIMATION {\n";

// Sends text in pieces of chunk bytes, the last one possibly shorter, and returns everything
// printed meanwhile. chunk must be above zero, or the loop never ends.
std::string FeedAndCapture(FedImporter& fed, const std::string& text, std::size_t chunk)
{
    testing::internal::CaptureStdout();
    for (std::size_t at = 0; at < text.size(); at += chunk)
        fed.Feed(text.substr(at, chunk));
    return testing::internal::GetCapturedStdout();
}

// Gives the exact line the importer prints for a "*PARAMETER name" line inside a parameter
// animation.
std::string Parameter(const std::string& name) { return "Animation not yet implemented for parameter '" + name + "'\n"; }

TEST(MasReader, LineBreaksOfEveryKindEndOneLineAndEmptyLinesAreNotDispatched)
{
    // Byte strings: one holds a NUL, which drops the rest of its piece.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {std::string("*PARAMETER a\r\n*PARAMETER b\n*PARAMETER c\r*PARAMETER d\n"), "abcd"},
        {std::string("\n\r\n*PARAMETER a\n\n\n\r\r\n\r*PARAMETER b\r\n\r\n"), "ab"},
        {std::string("*PARAMETER a\n*PARAMETER b"), "a"},
        {std::string("*PARAMETER a\n*PARAM\0junk\n", 25), "a"},
    };
    // "\r\n" counts as one break, while a lone "\r" or "\n" each end a line. The third text's last
    // line has no break and is never dispatched. In the fourth, the bytes after the NUL are
    // dropped, so "*PARAM" waits for a break that never comes.
    for (const auto& [text, names] : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        SceneFixture f("mas_reader_breaks");
        FedImporter fed(f);
        fed.Feed(kParameterSection);
        std::string expected;
        for (char name : names)
            expected += Parameter(std::string(1, name));
        // Each text goes in as a single piece, so only the line splitting is tested here.
        EXPECT_EQ(FeedAndCapture(fed, text, text.size()), expected);
    }
}

TEST(MasReader, TextAfterANulJoinsTheNextPiece)
{
    SceneFixture f("mas_reader_nul");
    FedImporter fed(f);
    fed.Feed(kParameterSection);
    testing::internal::CaptureStdout();
    // The piece is 25 bytes: "*PARAMETER a\n" (13), "*PARAM" (6), the NUL and "junk\n". The junk
    // is dropped, and "*PARAM" is kept to join the next piece.
    fed.Feed(std::string("*PARAMETER a\n*PARAM\0junk\n", 25));
    fed.Feed("ETER b\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Parameter("a") + Parameter("b"));
}

TEST(MasReader, PiecesOfEverySizeGiveTheSameLines)
{
    const std::string text =
        "*PARAMETER one\r\n\r\n*PARAMETER \"two words\"\n  *PARAMETER three  \r"
        "*parameter four\n\n*PARAMETER five\n*PARAMETER unread";
    const std::string expected = Parameter("one") + Parameter("two words") + Parameter("three") +
                                 Parameter("four") + Parameter("five");
    // Every chunk size from 1 byte to the whole text must give the same output. That covers breaks
    // split across pieces, the quoted name with a blank, leading and trailing blanks, the
    // lower-case keyword and the final unterminated line that is never dispatched.
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        SceneFixture f("mas_reader_chunks");
        FedImporter fed(f);
        fed.Feed(kParameterSection);
        ASSERT_EQ(FeedAndCapture(fed, text, chunk), expected);
    }
}

TEST(MasReader, ALineLongerThanAPieceIsDispatchedWholeWhenItsBreakArrives)
{
    // Through the file reading (pieces of 8192 bytes): the long line's
    // blanks run over two piece boundaries; the lines after it still count.
    SceneFixture f("mas_reader_long");
    // 20000 blanks span more than two 8192-byte pieces. Only the first string after the keyword is
    // read, so "tail" does not show in the name.
    const std::string text = std::string(kParameterSection) + "*PARAMETER long" + std::string(20000, ' ') +
                             "tail\n*PARAMETER after\n}\n}\n";
    testing::internal::CaptureStdout();
    f.Import(text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), Parameter("long") + Parameter("after"));

    // Piece by piece, with the line's end in a later piece.
    SceneFixture g("mas_reader_long_fed");
    FedImporter fed(g);
    fed.Feed(kParameterSection);
    const std::string line = "*PARAMETER x" + std::string(30000, '\t') + "\n";
    // 30013 bytes in pieces of 8191 put the break in the fourth piece. The line is only dispatched
    // then, whole.
    EXPECT_EQ(FeedAndCapture(fed, line, 8191), Parameter("x"));
}

TEST(MasReader, AFileIsFedInPiecesOf8192BytesHoweverLongItIs)
{
    // Long enough for several reads of the file; NUL bytes (each drops the
    // rest of its piece) at the ends and middles of pieces and reads, and
    // line breaks of every kind at every alignment.
    constexpr std::size_t kPiece = Anx_MAS_Importer::kPieceSize;
    // Lines are added until the text reaches 80 pieces. Each carries 300 to 310 blanks and cycles
    // through the three break kinds, so breaks fall at shifting offsets.
    std::string text = kParameterSection;
    const char* const breaks[] = {"\n", "\r", "\r\n"};
    for (int i = 0; text.size() < 80 * kPiece; ++i)
        text += "*PARAMETER p" + std::to_string(i) + std::string(static_cast<std::size_t>(300 + i % 11), ' ') +
                breaks[i % 3];
    // 32 * kPiece - 1 and 32 * kPiece are the last byte of one piece and the first of the next.
    // The other NULs sit inside pieces.
    for (std::size_t at : {kPiece / 2, 32 * kPiece - 1, 32 * kPiece, 64 * kPiece + 5, 79 * kPiece + 100})
        text[at] = '\0';
    text += "*PARAMETER last\n}\n}\n";

    SceneFixture f("mas_reader_file_pieces");
    testing::internal::CaptureStdout();
    f.Import(text);
    const std::string imported = testing::internal::GetCapturedStdout();

    SceneFixture g("mas_reader_fed_pieces");
    FedImporter fed(g);
    // Feeding the same text in kPiece pieces must print exactly what the file import printed,
    // including what each NUL drops.
    const std::string fedOutput = FeedAndCapture(fed, text, kPiece);
    EXPECT_EQ(imported, fedOutput);
    EXPECT_NE(imported.find(Parameter("p0")), std::string::npos);
    EXPECT_NE(imported.find(Parameter("last")), std::string::npos);
    // The text after the first NUL up to the end of its piece is gone.
    const std::string dropped = text.substr(kPiece / 2, kPiece / 2);
    // The first NUL sits at kPiece / 2, so bytes from there to the end of piece 0 are lost. The
    // first "*PARAMETER p" line starting in that range is picked.
    const std::size_t name = dropped.find("*PARAMETER p");
    ASSERT_NE(name, std::string::npos);
    // Skips the 11 characters of "*PARAMETER " and takes the name up to the next blank or break.
    // Parameter() closes the name with a quote, so "p12" cannot match "p120".
    const std::string lostName = dropped.substr(name + 11, dropped.find_first_of(" \r\n", name) - name - 11);
    EXPECT_EQ(imported.find(Parameter(lostName)), std::string::npos) << lostName;
}

TEST(MasReader, AFinalClosingBraceWithoutLineBreakIsLost)
{
    SceneFixture f("mas_reader_final");
    FedImporter fed(f);
    fed.Feed("*SCENE {\n}");
    // The "}" without a break stays pending, so the scene section is still open.
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASScene}));
    fed.Feed("\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot}));
}

// ReadWord, ReadString and the number readers at a cursor in a line.
struct Reader {
    // fixture is declared before importer because members are built in declaration order, and
    // importer needs fixture.scene.
    SceneFixture fixture{"mas_reader_tokens"};
    Anx_MAS_Importer importer{fixture.scene, nullptr};
    // Holds the text plus a NUL. The importer's cursor points into this buffer, so each Set
    // replaces the text and resets the cursor together.
    std::vector<char> line;

    char* Set(const std::string& text)
    {
        line.assign(text.begin(), text.end());
        line.push_back('\0');
        importer.SetCursor(line.data());
        return line.data();
    }
    std::string Rest() const { return importer.GetCursor(); }
};

TEST(MasReader, ReadWordFitsBlanksAndWordIntoTheTokenBuffer)
{
    struct Case {
        std::string text;
        bool read;
        std::size_t length;  // of the word read
    };
    const std::string w1022(1022, 'w'), w1023(1023, 'w');
    // Leading blanks and the word together must fit. That allows 1022 characters when more text
    // follows on the line and 1023 when the word ends it: 2 blanks + 1020 fit before a tab, 2 +
    // 1021 do not.
    const Case cases[] = {
        {w1022 + " next", true, 1022},          // 1022 before a blank: fits
        {w1023 + " next", false, 0},            // 1023 before a blank: too long
        {w1023, true, 1023},                    // 1023 ending the line: fits
        {w1023 + "w", false, 0},                // 1024 ending the line
        {"  " + std::string(1020, 'w') + "\tx", true, 1020},  // blanks count
        {"  " + std::string(1021, 'w') + "\tx", false, 0},
        {"\t " + std::string(1021, 'w'), true, 1021},
        {"\t " + std::string(1022, 'w'), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Reader r;
        char* const start = r.Set(c.text);
        char token[Anx_MAS_Importer::kTokenSize];
        // Filling with 'z' makes strlen depend on the terminator that ReadWord writes.
        std::memset(token, 'z', sizeof token);
        EXPECT_EQ(r.importer.ReadWord(token), c.read);
        if (c.read) {
            EXPECT_EQ(std::strlen(token), c.length);
            // find_first_not_of skips the leading blanks, so the rest starts right after the word.
            EXPECT_EQ(r.Rest(), c.text.substr(c.text.find_first_not_of(" \t") + c.length));
        } else {
            EXPECT_EQ(r.importer.GetCursor(), start);  // a failed read leaves the cursor
        }
    }
}

TEST(MasReader, ReadWordCutsAtBlanksAndEndsOnBlankLines)
{
    Reader r;
    r.Set(" \t*KEY\targ  ");
    char token[Anx_MAS_Importer::kTokenSize];
    ASSERT_TRUE(r.importer.ReadWord(token));
    EXPECT_STREQ(token, "*KEY");
    ASSERT_TRUE(r.importer.ReadWord(token));
    EXPECT_STREQ(token, "arg");
    EXPECT_EQ(r.Rest(), "  ");
    // Only trailing blanks are left, so there is no word: the read fails and leaves an empty
    // token. Unlike a word that is too long, this failure moves the cursor past the blanks.
    EXPECT_FALSE(r.importer.ReadWord(token));
    EXPECT_STREQ(token, "");
    EXPECT_EQ(r.Rest(), "");  // the cursor moved behind the blanks
}

TEST(MasReader, ReadStringTakesQuotedTextWithBlanks)
{
    struct Case {
        std::string text;
        bool read;
        std::string value;
        std::string rest;
    };
    // Quotes keep inner blanks, and "" gives an empty string. An unclosed quote takes the rest of
    // the line, trailing blanks included. Unquoted text reads one word, and a quote inside a word
    // stays a character. 1023 quoted characters fit; 1024 fail whether or not the quote closes.
    const Case cases[] = {
        {"  \"two  words\" next", true, "two  words", " next"},
        {"\"\" next", true, "", " next"},
        {"\"no closing quote  ", true, "no closing quote  ", ""},
        {" plain word", true, "plain", " word"},
        {"a\"b\" c", true, "a\"b\"", " c"},  // a quote inside a word is a character
        {"   ", false, "", ""},
        {"\"" + std::string(1023, 'q') + "\"x", true, std::string(1023, 'q'), "x"},
        {"\"" + std::string(1024, 'q') + "\"", false, "", ""},  // longer than the buffer
        {"\"" + std::string(1024, 'q'), false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        Reader r;
        char* const start = r.Set(c.text);
        char text[Anx_MAS_Importer::kTokenSize];
        EXPECT_EQ(r.importer.ReadString(text), c.read);
        if (c.read) {
            EXPECT_EQ(std::string(text), c.value);
            EXPECT_EQ(r.Rest(), c.rest);
        } else if (c.text.find('"') != std::string::npos) {
            EXPECT_EQ(r.importer.GetCursor(), start);
        }
    }
}

TEST(MasReader, ReadIntConvertsTheDecimalPrefix)
{
    struct Case {
        const char* text;
        int value;
    };
    // The decimal prefix is read, saturating at INT_MAX and INT_MIN. A token without digits gives
    // 0, "0x10" gives 0, and a leading vertical tab is skipped.
    const Case cases[] = {
        {"12:", 12},     {"12", 12},       {"-7", -7},         {"+5", 5},
        {"abc", 0},      {"3.9", 3},       {"12abc", 12},      {":", 0},
        {"-", 0},        {"007", 7},       {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN},
        {"0x10", 0},     {"\v9", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader r;
        r.Set(std::string(" ") + c.text + " rest");
        int value = 12345;
        // Any token counts as read, even "abc", and the whole token is consumed, leaving " rest".
        ASSERT_TRUE(r.importer.ReadInt(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(r.Rest(), " rest");
    }
    Reader r;
    r.Set("   ");
    int value = 12345;
    // A line of blanks fails and leaves the value at 12345.
    EXPECT_FALSE(r.importer.ReadInt(value));
    EXPECT_EQ(value, 12345);
}

// Comparing bit patterns tells -0 from 0 and demands the exact rounding, not just nearness.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

float ReadOne(const std::string& token)
{
    Reader r;
    r.Set(token);
    // 12345 shows whether ReadFloat wrote anything.
    float value = 12345.0f;
    EXPECT_TRUE(r.importer.ReadFloat(value)) << token;
    return value;
}

TEST(MasReader, ReadFloatGivesExactlyTheDecimalConversionNarrowedToFloat)
{
    // Decimal forms: the same bits as strtod and a narrowing, -0 included.
    const char* const decimal[] = {
        "1.5e2", "-0", ".5", "5.", "1e", "1e+", "1E-3", "+3", "-.5", "0.1", "-0.0", "1,5", "12:", "7e2x",
        "3.14159265358979323846", "123456789012345678901234567890", "1.0000000596046448",
        "1.00000005960464477539", "0.000000000000000000000000000000000000000000001", "1e-40", "1e-46",
        "1e-400", "-1e-400", "1e400", "-1e400", "3.4028234e38", "3.40282356e38", "3.40282357e38",
        "3.4028236e38", "-3.40282357e38", "179769313486231570000000000000000000000e271", "1e+0000000000000001",
        "00000000000000000000000000000000000000000001.5",
        "\v2.5",
        // Around the limits of exact short forms: 2^53, 10^22.
        "9007199254740992", "9007199254740993", "9007199254740993.5", "900719925474099.3", "1e22", "1e23",
        "4.5e22", "1e-22", "1e-23", "0.0000000000000000000001", "0.00000000000000000000001", "123456789e-30",
        "1e-2147483649", "1e2147483648",
    };
    for (const char* text : decimal) {
        // The expected value goes through double and is then narrowed to float. ReadFloat has to
        // reproduce this two-step rounding, which can differ from rounding the decimal straight to
        // float.
        const float expected = static_cast<float>(std::strtod(text, nullptr));
        EXPECT_EQ(Bits(ReadOne(text)), Bits(expected)) << text;
    }
    // Not decimal numbers: 0 (of "0x10" only the leading 0 counts).
    const char* const zero[] = {"abc", "-", ".", "+-3", "--3", "e5", "0x10", "0X1p3", "inf", "-inf", "nan", "infinity"};
    // These still count as read but give 0. "inf", "nan" and hex forms are not taken as numbers.
    for (const char* text : zero)
        EXPECT_EQ(Bits(ReadOne(text)), Bits(0.0f)) << text;
    // The sign and the leading 0 are read, giving -0.
    EXPECT_EQ(Bits(ReadOne("-0x10")), Bits(-0.0f));
}

TEST(MasReader, ReadFloatMatchesTheDecimalConversionOnGeneratedNumbers)
{
    // Seed 7 keeps the 20000 strings the same on every run.
    std::mt19937 random(7);
    auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += static_cast<char>('0' + random() % 10);
        return s;
    };
    Reader r;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (random() % 3 == 0)
            text += random() % 2 ? "-" : "+";
        text += digits(static_cast<int>(random() % 12));
        if (random() % 2)
            text += "." + digits(static_cast<int>(random() % 12));
        if (random() % 3 == 0)
            text += (random() % 2 ? "e" : "E") + std::string(random() % 2 ? "-" : "") +
                    digits(static_cast<int>(random() % 4));
        // An empty text would leave no token to read. Forms like "-" or "." still reach ReadFloat,
        // where strtod also gives 0.
        if (text.empty())
            continue;
        r.Set(text);
        float value = 0.0f;
        ASSERT_TRUE(r.importer.ReadFloat(value));
        ASSERT_EQ(Bits(value), Bits(static_cast<float>(std::strtod(text.c_str(), nullptr)))) << text;
    }
}

TEST(MasReader, FoldCaseRaisesLettersAndTheNordicSecondBytes)
{
    for (int c = 0; c < 256; ++c) {
        int expected = c;
        if (c >= 'a' && c <= 'z')
            expected = c - 'a' + 'A';
        else if (c == 0xA5)
            expected = 0x85;
        else if (c == 0xA4)
            expected = 0x84;
        else if (c == 0xB6)
            expected = 0x96;
        // Only a–z and the three listed bytes change. Every other byte, ASCII or not, comes back
        // as it was.
        EXPECT_EQ(static_cast<unsigned char>(Anx_MAS_Importer::FoldCase(static_cast<char>(c))), expected) << c;
    }
}

TEST(MasReader, KeywordEqualsComparesWholeWordsWithoutCase)
{
    struct Case {
        const char* token;
        const char* keyword;
        bool equal;
    };
    // Both sides are folded, so either may hold the lower case, and a prefix or a longer word
    // never matches. '{' and '[' differ by the same 0x20 as a and A but are not letters, so "*A{"
    // and "*a[" differ.
    const Case cases[] = {
        {"*scene", "*SCENE", true},
        {"*Scene_FrameSpeed", "*SCENE_FRAMESPEED", true},
        {"*SCENE", "*scene", true},
        {"*SCENEX", "*SCENE", false},
        {"*SCEN", "*SCENE", false},
        {"", "", true},
        {"", "}", false},
        {"}", "}", true},
        {"}}", "}", false},
        {"\xC3\xA5\xC3\xA4\xC3\xB6", "\xC3\x85\xC3\x84\xC3\x96", true},  // åäö, ÅÄÖ
        {"\xC3\x85", "\xC3\xA5", true},
        {"\xC3\xA5", "\xC3\xA4", false},
        {"*A{", "*a[", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Anx_MAS_Importer::KeywordEquals(c.token, c.keyword), c.equal) << c.token << " / " << c.keyword;
}

TEST(MasReader, BlockKeywordsNeedTheirBraceAsAToken)
{
    struct Case {
        const char* lines;
        std::vector<int> sections;
    };
    // The brace must be a token of its own. "*SCENE{" is one unknown token, and "}}" closes
    // nothing. A lone "}" closes even with words after it, and the root section stays open.
    const Case cases[] = {
        {"*scene {\n", {kMASRoot, kMASScene}},
        {"   *SCENE\t{   \n", {kMASRoot, kMASScene}},
        {"*SCENE{\n", {kMASRoot}},                         // one unknown token
        {"*SCENE {\n} and more\n", {kMASRoot}},            // a lone brace closes
        {"*SCENE {\n}}\n", {kMASRoot, kMASScene}},         // two braces are one token
        {"*SCENE {\n  }\n}\n", {kMASRoot}},
        {"}\n}\n", {kMASRoot}},                            // the root never closes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SceneFixture f("mas_reader_braces");
        FedImporter fed(f);
        fed.Feed(c.lines);
        EXPECT_EQ(fed.importer.GetSections(), c.sections);
    }
}

TEST(MasReader, AGroupBlockLeavesEveryLaterLineUnimplemented)
{
    SceneFixture f("mas_reader_group");
    testing::internal::CaptureStdout();
    // After "*GROUP ... {", the group's handler takes every later line, including the braces and
    // "*SCENE {". Five lines are dispatched, and the empty line is not among them.
    f.Import("*GROUP \"g\" {\n*GEOMOBJECT {\n}\n\n}\n   \n*SCENE {\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // Every dispatched line, the blank one of spaces included; the empty
    // line is not dispatched.
    std::string expected;
    // The five lines are "*GEOMOBJECT {", "}", "}", the line of spaces and "*SCENE {".
    for (int i = 0; i < 5; ++i)
        expected += ">> unimplemented: ParseGroup.\n";
    EXPECT_EQ(out, expected);
    // Since the *GEOMOBJECT line never reached its own handler, the scene has no mesh node and its
    // single node has no render object.
    ASSERT_EQ(f.scene->GetNodes().size(), 1u);
    EXPECT_EQ(f.scene->GetNodes()[0]->GetRenderObject(), nullptr);
    EXPECT_TRUE(f.scene->GetMeshNodes().empty());
}

TEST(MasReader, TheEndOfTheFileSaysWhetherItWasAWholeSceneFile)
{
    struct Case {
        const char* what;
        std::string text;
        Anx_ImportResult result;
        const char* block;  // the innermost block left open, "" for none; null for no scene file
    };
    // The version line does not decide the result: the case without it is still clean.
    const std::string header = "*3DSMAX_ASCIIEXPORT 330\n";
    const std::string material = header + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n";
    // A NUL ends the text: the block behind it is never seen.
    const char binary[] = "\x7f" "ELF\x02\x01\x01\0\0*SCENE {\n";
    // block is null only for kNotSceneFile cases, and *c.block is read only in the other branch.
    const Case cases[] = {
        {"whole", header + "*SCENE {\n*SCENE_LASTFRAME 3\n}\n*GEOMOBJECT {\n}\n", Anx_ImportResult::kClean, ""},
        {"no version line", "*comment \"x\"\r\n*GEOMOBJECT {\r\n}\r\n", Anx_ImportResult::kClean, ""},
        // The last line is never dispatched, but its brace closes the text.
        {"final brace without line break", header + "*GEOMOBJECT {\n*NODE_TM {\n}\n}", Anx_ImportResult::kClean, ""},
        {"final brace of an inner block", header + "*GEOMOBJECT {\n*NODE_TM {\n}", Anx_ImportResult::kUnclosedBlock,
         "*GEOMOBJECT"},
        {"only the version line, without line break", "*3DSMAX_ASCIIEXPORT 330", Anx_ImportResult::kClean, ""},
        {"cut inside a list", header + "*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 1.5",
         Anx_ImportResult::kUnclosedBlock, "*MESH_VERTEX_LIST"},
        {"cut after an opening line", header + "*GEOMOBJECT {\n*MESH {\n*MESH_MAPPINGCHANNEL 2 {\n",
         Anx_ImportResult::kUnclosedBlock, "*MESH_MAPPINGCHANNEL"},
        // A material opens no section of its own; it counts all the same.
        {"inside a material", material, Anx_ImportResult::kUnclosedBlock, "*MATERIAL"},
        {"inside a material's map", material + "*MAP_DIFFUSE {\n}", Anx_ImportResult::kUnclosedBlock, "*MATERIAL"},
        {"final brace of a material list", material + "}\n}", Anx_ImportResult::kClean, ""},
        // Blocks the importer does not know are read by the enclosing
        // block's handler: that block is the one left open.
        {"inside an unknown block", header + "*GEOMOBJECT {\n*TM_ANIMATION {\n*CONTROL_SCALE_TRACK {\n0 1 1 1",
         Anx_ImportResult::kUnclosedBlock, "*TM_ANIMATION"},
        {"brace attached to its keyword", header + "*SCENE {\n}\n*GEOMOBJECT{\n", Anx_ImportResult::kClean, ""},
        {"empty", "", Anx_ImportResult::kNotSceneFile, nullptr},
        {"only line breaks", "\n\r\n\n", Anx_ImportResult::kNotSceneFile, nullptr},
        // Blocks of a text of another kind are not looked into.
        {"other text with blocks", "int main() {\n  return 0;\n", Anx_ImportResult::kNotSceneFile, nullptr},
        {"a binary", std::string(binary, sizeof binary - 1), Anx_ImportResult::kNotSceneFile, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneFixture f("mas_reader_end");
        // The text is written as cut.mas in the fixture's directory, and the warnings name that
        // full path.
        mas_test::MemoryFile file(c.text, f.dir.Path(), "cut.mas");
        testing::internal::CaptureStdout();
        const Anx_ImportResult result = f.scene->ImportMAS(&file, Orv::PSPDirectory(f.dir.Path()), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        const std::string named = "Warning: the file '" + f.dir.Path() + "cut.mas' ";
        if (c.result == Anx_ImportResult::kNotSceneFile) {
            EXPECT_EQ(out, named + "is not a scene file of this format: no line begins with one of its top-level "
                                  "keywords.\n");
        } else if (*c.block != '\0') {
            EXPECT_EQ(out, named + "ends inside an open " + c.block +
                               " block (cut short?); the scene holds what was read.\n");
        } else {
            EXPECT_EQ(out, "");
        }
    }

    // What was read before the end stays imported.
    SceneFixture f("mas_reader_end_kept");
    // The file ends inside the second object's vertex list.
    testing::internal::CaptureStdout();
    f.Import("*GEOMOBJECT {\n}\n*GEOMOBJECT {\n*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1 2\n");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ends inside an open *MESH_VERTEX_LIST block"),
              std::string::npos);
    // Both objects' mesh nodes stay, though only the first object was closed.
    EXPECT_EQ(f.scene->GetMeshNodes().size(), 2u);
}

TEST(MasReader, AnUnknownBlockInsideAnObjectEndsTheObject)
{
    SceneFixture f("mas_reader_unknown_block");
    FedImporter fed(f);
    // *USER_DATA opens no section, so its lines go to the object's handler.
    fed.Feed("*GEOMOBJECT {\n*USER_DATA {\n*NODE_PARENT \"p\"\n");
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot, kMASGeomObject}));
    // The object's handler takes the unknown block's "}" as its own end, so the object's node is
    // also popped from the node stack.
    fed.Feed("}\n");  // the unknown block's brace closes the object
    EXPECT_EQ(fed.importer.GetSections(), (std::vector<int>{kMASRoot}));
    EXPECT_TRUE(fed.importer.GetNodeStack().empty());
    ASSERT_EQ(f.scene->GetMeshNodes().size(), 1u);
    // The *NODE_PARENT line inside the unknown block still set the node's parent name.
    EXPECT_EQ(f.scene->GetMeshNodes()[0]->GetParentName(), "p");  // read by the object's handler
}

TEST(MasReader, DispatchNeedsAnOpenSection)
{
    SceneFixture f("mas_reader_no_section");
    // Without Begin the section stack is empty, so ParseLine finds no section to dispatch to.
    Anx_MAS_Importer importer(f.scene, nullptr);  // no Begin: no root section
    char line[] = "*SCENE {";
    try {
        importer.ParseLine(line);
        // Reached only if ParseLine returns without throwing.
        FAIL() << "nothing thrown";
    } catch (const Orv::Error& e) {
        EXPECT_EQ(e.message, "mMASSection.Peek() did not return a known section number");
    }
}

TEST(MasReader, AParentOnlyDrawsAWarning)
{
    SceneFixture f("mas_reader_parent");
    // Any non-null parent triggers the warning; this node is never otherwise used.
    Anx_Node parent(nullptr);
    testing::internal::CaptureStdout();
    { Anx_MAS_Importer importer(f.scene, &parent); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: parent parameter not yet implemented in Anx_MAS_Importer!\n");
    testing::internal::CaptureStdout();
    { Anx_MAS_Importer importer(f.scene, nullptr); }
    // The braces end each importer's life while output is still captured, so anything printed on
    // construction or destruction is compared. A null parent prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
