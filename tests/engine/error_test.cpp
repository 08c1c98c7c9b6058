// Error records, warnings, the MULOG trace and the string helpers.
#include "engine_test_util.h"
#include "kx_base.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using enginetest::WarningCapture;

// An error made without location data reports "unknown" for function and file, and 0 for the line.
TEST(Error, NewErrorFormatsAndStartsWithOneReference)
{
    Kx_Error* error = Kx_NewError("ioerror: read: %s (%d)", "broken", 5);
    ASSERT_NE(error, Kx_OutOfMemory);
    EXPECT_EQ(error->refs, 1);
    EXPECT_STREQ(error->message, "ioerror: read: broken (5)");
    EXPECT_STREQ(error->function, "unknown");
    EXPECT_STREQ(error->file, "unknown");
    EXPECT_EQ(error->line, 0);
    EXPECT_EQ(error->cause, nullptr);
    Kx_DropError(error);  // freed: LeakSanitizer would report it otherwise
}

// The message keeps at most 183 characters: index 182, the 'E', is the last one kept, and the rest
// of the 200 is dropped.
TEST(Error, LongMessageKeepsFirst183Characters)
{
    std::string text(200, 'x');
    text[182] = 'E';
    Kx_Error* error = Kx_NewError("%s", text.c_str());
    EXPECT_EQ(std::strlen(error->message), 183u);
    EXPECT_EQ(error->message[182], 'E');
    Kx_DropError(error);
}

// Static records keep refs at -1 however often they are dropped. A null error may also be dropped.
TEST(Error, StaticRecordsSurviveAnyNumberOfDrops)
{
    struct Case {
        Kx_Error* record;
        const char* message;
    };
    const Case cases[] = {
        {Kx_OutOfMemory, "out of memory"},  {Kx_IoNeedIn, "<ioneedin>"},
        {Kx_IoNeedOut, "<ioneedout>"},      {Kx_IoDone, "<iodone>"},
        {Kx_JBIG2PageError, "page cannot be decode"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 5; i++)
            Kx_DropError(c.record);
        EXPECT_EQ(c.record->refs, -1) << c.message;
        EXPECT_STREQ(c.record->message, c.message);
    }
    Kx_DropError(nullptr);
}

// The extra reference means the first drop only brings refs back to 1; the second drop frees the
// record.
TEST(Error, ExtraReferenceKeepsRecordAlive)
{
    Kx_Error* error = Kx_NewError("typecheck");
    error->refs++;
    Kx_DropError(error);
    EXPECT_EQ(error->refs, 1);
    EXPECT_STREQ(error->message, "typecheck");
    Kx_DropError(error);
}

// The sink gets the formatted text with no "warning:" prefix and no newline. A 5000-character
// warning arrives whole, unlike error messages, which are cut at 183.
TEST(Warning, SinkReceivesBareTextFormattedFromTheArguments)
{
    WarningCapture capture;
    Kx_Warn("unhandled %s %d", "ioerror: read: x", 42);
    std::string longText(5000, 'w');
    Kx_Warn("%s|%s", longText.c_str(), "end");
    ASSERT_EQ(capture.warnings().size(), 2u);
    EXPECT_EQ(capture.warnings()[0], "unhandled ioerror: read: x 42");
    EXPECT_EQ(capture.warnings()[1], longText + "|end");
}

namespace {

// Runs one (disabled) test of this program in a child process with the
// current environment.
testsupport::ProcessResult RunTestInChild(const char* name)
{
    char self[4096];
    // readlink does not add a terminator, so one is written at the returned length. When the call
    // fails (-1), the path is left empty.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    // The named test is disabled, so the flag is needed for the child to run it.
    return testsupport::RunProcess(
        {self, std::string("--gtest_filter=") + name, "--gtest_also_run_disabled_tests"});
}

}  // namespace

// Run in a child process (below): the default sink writes to standard error.
TEST(Warning, DISABLED_EmitThroughDefaultSink)
{
    Kx_Warn("unhandled %s", "ioerror: read: x");
}

TEST(Warning, DefaultSinkWritesPrefixedLineToStandardError)
{
    // The child must exit with 0, and the default sink's line, with its "warning: " prefix and
    // newline, must appear on standard error and not on standard output.
    testsupport::ProcessResult result = RunTestInChild("Warning.DISABLED_EmitThroughDefaultSink");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("warning: unhandled ioerror: read: x\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("warning:"), std::string::npos);
}

// The trace reads MULOG once per process, so each case runs this program again
// with its own environment and runs only the disabled test below in it.
TEST(Trace, DISABLED_EmitSample)
{
    // The output below shows the rules. A line ending in "{" indents the lines after it, and one
    // starting with "}" outdents itself and what follows. Pieces without a newline join one line.
    // Depth can go below zero: after two closes from depth 1, "below zero" is printed unindented,
    // and the "{" only brings the depth back to zero.
    Kx_TraceXref("load {\n");
    Kx_TraceXref("entry %d\n", 1);
    Kx_TracePage("page %d\n", 2);
    Kx_TraceXref("part one, ");
    Kx_TraceXref("part two\n");
    Kx_TraceXref("} next {\n");
    Kx_TraceXref("inner\n");
    Kx_TraceXref("}\n");
    Kx_TraceXref("}\n");
    Kx_TraceXref("below zero\n");
    Kx_TraceXref("{\n");
    Kx_TraceXref("back at zero\n");
}

namespace {

std::string TraceOutput(const char* mulog)
{
    // The child inherits this environment; MULOG is unset again afterwards so that later children
    // start without it.
    if (mulog)
        setenv("MULOG", mulog, 1);
    else
        unsetenv("MULOG");
    testsupport::ProcessResult result = RunTestInChild("Trace.DISABLED_EmitSample");
    unsetenv("MULOG");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Keep only the trace lines, not the test runner's own.
    std::string lines;
    size_t start = 0;
    while (start < result.out.size()) {
        size_t stop = result.out.find('\n', start);
        if (stop == std::string::npos)
            stop = result.out.size();
        std::string line = result.out.substr(start, stop - start);
        // rfind with position 0 only matches at the start, so this keeps the lines that begin with
        // a category prefix.
        if (line.rfind("xref: ", 0) == 0 || line.rfind("page: ", 0) == 0)
            lines += line + "\n";
        start = stop + 1;
    }
    return lines;
}

}  // namespace

TEST(Trace, CategoriesAndIndentation)
{
    const std::string xrefLines =
        "xref: load {\n"
        "xref:   entry 1\n"
        "xref:   part one, part two\n"
        "xref: } next {\n"
        "xref:   inner\n"
        "xref: }\n"
        "xref: }\n"
        "xref: below zero\n"
        "xref: {\n"
        "xref: back at zero\n";
    struct Case {
        const char* mulog;
        std::string expected;
    };
    // Unset and empty both print nothing. "p" and "x" each print only their own category. Under
    // "a", the page line takes the same indentation as the xref lines around it, so one depth is
    // shared by both categories.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"p", "page: page 2\n"},
        {"x", xrefLines},
        // Each letter is looked for on its own: "xref" switches x, r and f on.
        {"xref", xrefLines},
        {"a", "xref: load {\n"
              "xref:   entry 1\n"
              "page:   page 2\n"
              "xref:   part one, part two\n"
              "xref: } next {\n"
              "xref:   inner\n"
              "xref: }\n"
              "xref: }\n"
              "xref: below zero\n"
              "xref: {\n"
              "xref: back at zero\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TraceOutput(c.mulog), c.expected) << "MULOG=" << (c.mulog ? c.mulog : "(unset)");
}

TEST(Strings, LCopyFollowsStrlcpy)
{
    struct Case {
        const char* source;
        size_t size;
        const char* stored;
    };
    const Case cases[] = {
        {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 1, ""},       {"", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // The result is always the source length, even when the copy was cut. Size 5 keeps four
        // characters and the terminator.
        EXPECT_EQ(Kx_StrLCopy(buffer, c.source, c.size), std::strlen(c.source));
        EXPECT_STREQ(buffer, c.stored) << c.source << " size " << c.size;
    }
    char untouched[2] = {'#', '#'};
    // A size of 0 writes nothing at all.
    EXPECT_EQ(Kx_StrLCopy(untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched[0], '#');
}

TEST(Strings, SepFollowsStrsep)
{
    char text[] = "1 2";
    char* cursor = text;
    EXPECT_STREQ(Kx_StrSep(&cursor, " "), "1");
    EXPECT_STREQ(Kx_StrSep(&cursor, " "), "2");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(Kx_StrSep(&cursor, " "), nullptr);

    char fields[] = "a,,b;c";
    cursor = fields;
    EXPECT_STREQ(Kx_StrSep(&cursor, ",;"), "a");
    // Two delimiters in a row give an empty field. After the last field the cursor becomes
    // nullptr, and further calls return nullptr.
    EXPECT_STREQ(Kx_StrSep(&cursor, ",;"), "");
    EXPECT_STREQ(Kx_StrSep(&cursor, ",;"), "b");
    EXPECT_STREQ(Kx_StrSep(&cursor, ",;"), "c");
    EXPECT_EQ(Kx_StrSep(&cursor, ",;"), nullptr);
}

TEST(Strings, StrToDTable)
{
    struct Case {
        const char* text;
        double value;
        size_t stop;  // offset where reading stops
        bool range;   // errno ERANGE expected
    };
    // There is no exponent syntax. Leading spaces and a sign are taken. Input with no digits
    // returns 0, sets ERANGE and leaves end at the start of the text.
    const Case cases[] = {
        {"-12.5", -12.5, 5, false},
        {"  +3", 3.0, 4, false},
        {"\t\n42abc", 42.0, 4, false},
        {"1.25e3", 1.25, 4, false},      // no exponent syntax: stops at 'e'
        {"7-1", 7.0, 1, false},          // stops at the first non-digit
        {"5.", 5.0, 2, false},
        {".5", 0.5, 2, false},
        {"0.1", 0.1, 3, false},
        {"123456789.125", 123456789.125, 13, false},
        {"", 0.0, 0, true},
        {"-", 0.0, 0, true},
        {".", 0.0, 0, true},
        {"abc", 0.0, 0, true},
    };
    for (const Case& c : cases) {
        // errno is zeroed before each call, so any ERANGE seen comes from that call.
        errno = 0;
        char* end = nullptr;
        double value = Kx_StrToD(c.text, &end);
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.stop) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
    }
}

TEST(Strings, StrToDOutOfRange)
{
    // A fraction so long that its scale leaves the double range gives 0, not
    // infinity.
    std::string tiny = "0." + std::string(1100, '0') + "1";
    errno = 0;
    char* end = nullptr;
    // The whole text is consumed even though the value underflows to zero.
    EXPECT_EQ(Kx_StrToD(tiny.c_str(), &end), 0.0);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(size_t(end - tiny.c_str()), tiny.size());

    std::string huge(400, '9');
    errno = 0;
    // A null end pointer is accepted.
    EXPECT_TRUE(std::isinf(Kx_StrToD(huge.c_str(), nullptr)));
    EXPECT_EQ(errno, ERANGE);
}

TEST(Strings, StrToDLongDigitRuns)
{
    // More digits than a double holds never pass through infinity on the way,
    // and a value close to either end of the range is still found.
    struct Case {
        std::string text;
        double value;
        bool range;
    };
    // 308 zeros still give 1e308, but 309 overflow to infinity with ERANGE. A 1 after 400 zeros
    // underflows with ERANGE, while 400 zeros alone give 0 with no error. Digits beyond double
    // precision round: "1." followed by 400 ones gives 1.1111111111111112.
    const Case cases[] = {
        {"0.5" + std::string(330, '0'), 0.5, false},
        {"1." + std::string(400, '1'), 1.1111111111111112, false},
        {"1." + std::string(1100, '0'), 1.0, false},
        {"-" + std::string(30, '1') + ".75", -1.1111111111111111e29, false},
        {"0." + std::string(300, '0') + "1234567890123456789", 1.234567890123456789e-301, false},
        {"1" + std::string(308, '0'), 1e308, false},
        {"0." + std::string(400, '0') + "1", 0.0, true},
        {"1" + std::string(309, '0'), INFINITY, true},
        {"0." + std::string(400, '0'), 0.0, false},
    };
    for (const Case& c : cases) {
        errno = 0;
        char* end = nullptr;
        double value = Kx_StrToD(c.text.c_str(), &end);
        // A NaN would show an intermediate infinity meeting zero or another infinity.
        EXPECT_FALSE(std::isnan(value)) << c.text.size();
        // An expected infinity is compared exactly rather than with EXPECT_DOUBLE_EQ.
        if (std::isinf(c.value))
            EXPECT_EQ(value, c.value) << c.text.size();
        else
            EXPECT_DOUBLE_EQ(value, c.value) << c.text.size();
        // Every case must consume the whole text, however many digits it has.
        EXPECT_EQ(size_t(end - c.text.c_str()), c.text.size());
        EXPECT_EQ(errno == ERANGE, c.range) << c.text.size();
    }
}

TEST(MemoryContext, AllocatesResizesAndFreesThroughTheHeap)
{
    Kx_MemoryContext* context = Kx_GetMemoryContext();
    ASSERT_EQ(context, Kx_GetMemoryContext());
    // allocate is passed nullptr as its first argument here, while reallocate and free are passed
    // the context.
    auto* bytes = static_cast<char*>(context->allocate(nullptr, 16));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "0123456789abcdef", 16);
    bytes = static_cast<char*>(context->reallocate(context, bytes, 4096));
    ASSERT_NE(bytes, nullptr);
    // The first 16 bytes must survive the move to the larger block.
    EXPECT_EQ(std::memcmp(bytes, "0123456789abcdef", 16), 0);
    context->free(context, bytes);
}
