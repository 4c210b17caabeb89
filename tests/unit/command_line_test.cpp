// Cutting the command line into words, and the editor's parameters built
// from the launcher's arguments.
#include "launch/command_line.h"

#include "common/editor.h"
#include "launcher_test.h"

namespace lumbra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ByteWords = std::vector<std::string>;
using WideWords = std::vector<std::u16string>;

// Words as the command line gives them, in one form.
Words InCodePage(const ByteWords& bytes) { return Words(bytes.begin(), bytes.end()); }
// Each string becomes a Word through the range constructor, 16-bit strings here where InCodePage
// gives byte strings. The helper picked in a case thus states the form the arguments should come
// back in.
Words InUtf16(const WideWords& units) { return Words(units.begin(), units.end()); }

// One line and the words it should be cut into. The line is a std::string, not a char pointer, so
// that a case can carry a NUL inside it.
struct SplitCase {
  const char* name;
  std::string line;
  ByteWords words;
};

// Must stay above kSplitCases: objects at namespace scope in one file are built from top to
// bottom, and the table copies this string while it is being built.
const std::string k4096(4096, 'a');

// Quotes switch quoting on and off and are dropped, so a"b c"d gives the one word ab cd. An empty
// pair standing before a word or alone makes no word: """ x" is an empty pair followed by the
// stretch " x". A backslash is an ordinary byte, which also keeps whole a two-byte character whose
// second byte is a backslash. The NUL case passes its length, 7, because a string built from the
// bare literal would already end at the NUL.
const SplitCase kSplitCases[] = {
    {"plain words", "prog a b", {"prog", "a", "b"}},
    {"separators around", "  \t a  \r\n ", {"a"}},
    {"empty line", "", {}},
    {"separators only", " \t ", {}},
    {"quoted with spaces", "prog \"my notes.txt\"", {"prog", "my notes.txt"}},
    {"one space quoted", "prog \" \"", {"prog", " "}},
    {"quote pairs before words", "prog \"\" \"\" a \"\"\"\"b", {"prog", "a", "b"}},
    {"quote pairs alone", "prog \"\" \"\"", {"prog"}},
    {"quote pair then a stretch", "prog \"\"\" x\"", {"prog", " x"}},
    {"empty stretch inside a word", "a\"\"b", {"ab"}},
    {"stretches join", "a\"b c\"d", {"ab cd"}},
    {"stretch after stretch", "\"a\"\"b\"", {"ab"}},
    {"lone quote at the end", "prog a \"", {"prog", "a"}},
    {"quote right after a word at the end", "prog a\"", {"prog", "a"}},
    {"stretch open to the end", "prog \"a b", {"prog", "a b"}},
    {"backslash before the closing quote", "prog \"C:\\dir\\\" x", {"prog", "C:\\dir\\", "x"}},
    {"backslash escapes nothing", "a\\\"b c\"", {"a\\b c"}},
    {"tab inside quotes and outside", "\"a\tb\" c\td", {"a\tb", "c", "d"}},
    {"program path with spaces unquoted",
     "C:\\Program Files\\Lumbra.exe x",
     {"C:\\Program", "Files\\Lumbra.exe", "x"}},
    {"code page 932 bytes pass whole",
     "prog \x95\\\x8E\xA6.txt \"\x83\x81\x83\x82 a\"",
     {"prog", "\x95\\\x8E\xA6.txt", "\x83\x81\x83\x82 a"}},
    {"high bytes are no separators",
     "a\x7F\xFF"
     "b",
     {"a\x7F\xFF"
      "b"}},
    {"the line ends at NUL", std::string("a b\0c d", 7), {"a", "b"}},
    // The 4096-byte limit of a word.
    {"4096 bytes stay one word", k4096 + " b", {k4096, "b"}},
    {"unquoted text past 4096 goes on as the next word", k4096 + "xy z", {k4096, "xy", "z"}},
    {"8193 bytes make three words", k4096 + k4096 + "c", {k4096, k4096, "c"}},
    {"a cut followed by a stretch", k4096 + "\"b c\"", {k4096, "b c"}},
    {"a stretch cut at 4096 goes on quoted", "\"" + k4096 + " bc\" d", {k4096, " bc", "d"}},
    {"a stretch cut after its first bytes",
     "x\"" + k4096.substr(1) + "y z\"",
     {"x" + k4096.substr(1), "y z"}},
    {"a stretch closing exactly at the cut", "\"" + k4096 + "\" d", {k4096, "d"}},
    {"a stretch closing at the cut, text after", "\"" + k4096 + "\"e", {k4096, "e"}},
};

// A word costs its own units plus 3, for the space before it and its two quotes. Two words of 4
// therefore take 2 * 7 = 14 beside the option, and with room for 13 the second moves to the next
// start. The option is counted again in each start, as the four-word case shows. A word of 40
// costs 43 and fits nowhere, yet it still gets a start of its own rather than being dropped.
TEST(PackArguments, FillsEachStartToItsLastUnitAndEndsOneAfterAMarkedWord) {
  const std::size_t option = kRemoteTabOption.size();
  struct {
    const char* name;
    // Lengths of the bare words, without the quotes and the space that are added around them.
    std::vector<std::size_t> units;
    std::size_t room;
    // Indexes from 0 of words after which a start must end, even with room left. With {0}, three
    // words of 1 unit would all fit in 100, but are split into 1 and 2.
    std::vector<std::size_t> lastOfStart;
    // How many words go into each start, in order; the counts add up to the number of words.
    std::vector<std::size_t> counts;
  } const cases[] = {
      {"the second word fills the room exactly", {4, 4}, option + 14, {}, {2}},
      {"one unit short", {4, 4}, option + 13, {}, {1, 1}},
      {"a later start filled exactly", {4, 4, 4, 4}, option + 14, {}, {2, 2}},
      {"a word larger than the room goes alone", {4, 40, 4}, option + 14, {}, {1, 1, 1}},
      {"a marked word ends its start", {1, 1, 1}, option + 100, {0}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackArguments(c.units, c.room, c.lastOfStart), c.counts);
  }
}

TEST(SplitCommandLine, CutsWordsByTheRules) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
}

TEST(SplitCommandLine, EveryByteFrom1To32SeparatesAnd33DoesNot) {
  // Starts at 1 because byte 0 ends the line instead of separating words.
  for (int byte = 1; byte <= 32; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_THAT(SplitCommandLine(std::string("a") + char(byte) + "b"), ElementsAre("a", "b"));
    // The same byte between quotes belongs to the word, so quoting takes precedence over
    // separating.
    EXPECT_THAT(SplitCommandLine(std::string("\"a") + char(byte) + "b\""),
                ElementsAre(std::string("a") + char(byte) + "b"));
  }
  EXPECT_THAT(SplitCommandLine("a!b"), ElementsAre("a!b"));
}

TEST(SplitCommandLine, NoWordEverPasses4096Bytes) {
  // The quote is never closed, so all 15,001 bytes after it form one stretch, the space included.
  // Cut at 4096 they make three full words and one of 2,713.
  const std::string line = "\"" + std::string(10000, 'q') + " " + std::string(5000, 'r');
  const ByteWords words = SplitCommandLine(line);
  std::string joined;
  for (const std::string& word : words) {
    EXPECT_LE(word.size(), kMaxWordLength);
    joined += word;
  }
  // Joined again, the words must give everything after the quote. This catches a byte lost or
  // doubled at a cut, which the length check alone would let through.
  EXPECT_EQ(joined, line.substr(1));
}

struct ParametersCase {
  const char* name;
  ByteWords arguments;
  // Holds a space before each quoted word, the first one too, and never the option.
  std::string gvimArgs;
  bool withOption;
};

// The option is dropped when some argument is exactly -d, wherever it stands. Another letter case,
// a further byte or a trailing space makes it an ordinary argument, and the option stays.
const ParametersCase kParametersCases[] = {
    {"two files", {"a.txt", "my notes.txt"}, " \"a.txt\" \"my notes.txt\"", true},
    {"one file", {"a.txt"}, " \"a.txt\"", true},
    {"-d first", {"-d", "x.txt", "y.txt"}, " \"-d\" \"x.txt\" \"y.txt\"", false},
    {"-d in the middle", {"x", "-d", "y"}, " \"x\" \"-d\" \"y\"", false},
    {"-d last", {"x", "-d"}, " \"x\" \"-d\"", false},
    {"-d twice", {"-d", "-d"}, " \"-d\" \"-d\"", false},
    {"-d alone", {"-d"}, " \"-d\"", false},
    {"capital D", {"-D", "x"}, " \"-D\" \"x\"", true},
    {"two hyphens", {"--d"}, " \"--d\"", true},
    {"-d with a further byte", {"-dx"}, " \"-dx\"", true},
    {"-d with a space", {"-d "}, " \"-d \"", true},
    {"d alone", {"d"}, " \"d\"", true},
    {"the option as an argument", {"--remote-tab-silent"}, " \"--remote-tab-silent\"", true},
    {"Japanese bytes", {"\x83\x81\x83\x82.txt"}, " \"\x83\x81\x83\x82.txt\"", true},
};

TEST(BuildGvimParameters, QuotesEveryArgumentAndDropsTheOptionForDashD) {
  for (const ParametersCase& c : kParametersCases) {
    SCOPED_TRACE(c.name);
    const EditorParameters built = BuildGvimParameters(InCodePage(c.arguments));
    EXPECT_EQ(built.GvimArgs, Word(c.gvimArgs));
    // The option's own trailing space meets the leading space of the arguments, which makes two
    // spaces. Without the option the parameters equal GvimArgs, leading space included.
    EXPECT_EQ(built.GvimParameters,
              Word((c.withOption ? "--remote-tab-silent " : "") + c.gvimArgs));
  }
}

TEST(BuildGvimParameters, TwoSpacesStandBetweenTheOptionAndTheFirstQuote) {
  // Written out as one literal, so the double space is checked without the joining that the table
  // test does.
  EXPECT_EQ(BuildGvimParameters({Word("a.txt")}).GvimParameters,
            Word("--remote-tab-silent  \"a.txt\""));
}

TEST(BuildGvimParameters, StartsGvimArgsAfresh) {
  // The result is dropped on purpose: the call is there to show that neither its -d nor the
  // missing option carries over into the next call.
  BuildGvimParameters({Word("-d")});
  const EditorParameters built = BuildGvimParameters({Word("b")});
  EXPECT_EQ(built.GvimArgs, Word(" \"b\""));
  EXPECT_EQ(built.GvimParameters, Word("--remote-tab-silent  \"b\""));
}

using LauncherArgumentsTest = LauncherTest;

// The program is simply the first word as the splitter cuts it. An unquoted path with a space
// therefore loses only its part before the space, and Tools\Lumbra.exe counts as an argument.
// Empty quote pairs give no arguments.
TEST_F(LauncherArgumentsTest, AreTheWordsAfterTheProgram) {
  struct {
    const char* line;
    ByteWords arguments;
  } const cases[] = {
      {"\"C:\\tools\\Lumbra.exe\"", {}},
      {"\"C:\\tools\\Lumbra.exe\" \"\" \"\"", {}},
      {"\"C:\\tools\\Lumbra.exe\" a.txt \"-d\"", {"a.txt", "-d"}},
      {"C:\\My Tools\\Lumbra.exe a.txt", {"Tools\\Lumbra.exe", "a.txt"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fake.commandLine = c.line;
    EXPECT_EQ(LauncherArguments(), InCodePage(c.arguments));
  }
}

// The choice is made for the line as a whole: one character that the code page lacks turns all the
// arguments to UTF-16, as with a and c around the name that does not fit. The same name can go
// either way, depending on the code page.
TEST_F(LauncherArgumentsTest, AreReadInUtf16OnlyWhenTheCodePageLosesACharacter) {
  struct {
    const char* name;
    bool codePage932;
    std::u16string line;
    Words arguments;
  } const cases[] = {
      {"Japanese under 932", true, u"L.exe 日本語.txt", InCodePage({"\x93\xFA\x96{\x8C\xEA.txt"})},
      // "é" has a look-alike in 932, which would name another file
      {"an accent under 932", true, u"L.exe café.txt", InUtf16({u"café.txt"})},
      {"an accent under 1252", false, u"L.exe café.txt", InCodePage({"caf\xE9.txt"})},
      {"Japanese under 1252", false, u"L.exe 日本語.txt", InUtf16({u"日本語.txt"})},
      {"Hangul and an emoji", true, u"L.exe \"한국 😀.txt\" a", InUtf16({u"한국 😀.txt", u"a"})},
      {"one name that does not fit among many", true, u"L.exe a b\u00E4 c",
       InUtf16({u"a", u"b\u00E4", u"c"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDouble();
    fake.codePage932 = c.codePage932;
    fake.commandLineW = c.line;
    // The ANSI command line as the system gives it: its own conversion.
    fake.commandLine = fake.WideCharToMultiByte(win::kCpAcp, 0, c.line, std::nullopt, false)->text;
    EXPECT_EQ(LauncherArguments(), c.arguments);
  }
}

TEST_F(LauncherArgumentsTest, WhereEverythingFitsTheAnsiCommandLineIsTakenAsItIs) {
  // The two lines differ on purpose, which they would not in a real process: the result then shows
  // which of them was read.
  fake.commandLineW = u"L.exe a.txt";
  fake.commandLine = "L.exe \"a b\"\t\"c\"";
  EXPECT_EQ(LauncherArguments(), InCodePage({"a b", "c"}));
}

TEST(SplitCommandLineInUtf16, FollowsTheSameRulesCodeUnitByCodeUnit) {
  // The quoted part joins the text on both sides into abc de, the empty pair gives no word, and
  // the tab between quotes stays while the one outside separates.
  EXPECT_EQ(SplitCommandLine(u"p ab\"c d\"e \"\" \t\"x\ty\" \"한\""),
            (std::vector<std::u16string>{u"p", u"abc de", u"x\ty", u"한"}));
}

// The emoji takes two code units. After 4,095 units its second half would be unit 4,097, so the
// cut comes before the pair and the first word stays one unit short of the limit. A cut between
// the halves would leave each word with half a character, which no file name could be matched by.
TEST(SplitCommandLineInUtf16, NeverCutsASurrogatePairAtTheWordLimit) {
  const std::u16string emoji = u"😀";
  const std::u16string head(kMaxWordLength - 1, u'a');
  EXPECT_EQ(SplitCommandLine(head + emoji + u"b"),
            (std::vector<std::u16string>{head, emoji + u"b"}));
  // One unit earlier the pair fits whole.
  const std::u16string shorter(kMaxWordLength - 2, u'a');
  // 4,094 units and the pair make exactly 4,096, so the word is full and b starts the next one.
  EXPECT_EQ(SplitCommandLine(shorter + emoji + u"b"),
            (std::vector<std::u16string>{shorter + emoji, u"b"}));
}

using BuildGvimParametersInUtf16 = LauncherTest;

TEST_F(BuildGvimParametersInUtf16, QuotesAndDropsTheOptionAsForBytes) {
  // The capital -D does not count as -d here either, so the option stays.
  const EditorParameters tabs = BuildGvimParameters(InUtf16({u"café.txt", u"-D"}));
  EXPECT_EQ(tabs.GvimArgs, Word(u" \"café.txt\" \"-D\""));
  EXPECT_EQ(tabs.GvimParameters, Word(u"--remote-tab-silent  \"café.txt\" \"-D\""));
  const EditorParameters diff = BuildGvimParameters(InUtf16({u"ä.txt", u"-d", u"b"}));
  // The -d stands between two files and still removes the option; the leading space remains.
  EXPECT_EQ(diff.GvimParameters, Word(u" \"ä.txt\" \"-d\" \"b\""));
  EXPECT_TRUE(diff.diff);
}

// The parameters are one string and so need one form: the byte words are decoded by the code page
// and joined with the UTF-16 one. The -d is still recognised, though it came as bytes among words
// of the other form.
TEST_F(BuildGvimParametersInUtf16, OneWordInUtf16MakesThemAllUtf16ThePageDecoded) {
  const EditorParameters built =
      BuildGvimParameters({Word("\x83\x81.txt"), Word(u"한.txt"), Word("-d")});
  EXPECT_EQ(built.GvimParameters, Word(u" \"メ.txt\" \"한.txt\" \"-d\""));
  EXPECT_TRUE(built.diff);
  // The log shows them in the code page, what it lacks as "?".
  EXPECT_EQ(built.GvimArgs.Ansi(), " \"\x83\x81.txt\" \"?.txt\" \"-d\"");
}

}  // namespace
}  // namespace lumbra::testing
