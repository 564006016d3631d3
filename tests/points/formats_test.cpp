// Point file lines: the exact write formats, the readers against the plain
// formatted-read algorithm they replace, bad lines, and write-then-read round
// trips in every layout and form.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/numbers.h"
#include "host/sds.h"
#include "points/formats.h"
#include "support/files.h"

namespace {

using points::Form;
using points::Layout;
using points::LineSource;
using points::PointLine;
using points::ReadResult;

using testing_support::File;
using testing_support::stream_of;

std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// Reads every point of content with read_point_line; bad lines are noted as
// a point numbered -1 with the line number as its description.
std::vector<PointLine> read_all(const std::string& content, Layout layout, Form form) {
    File file = stream_of(content);
    LineSource source(file.get());
    std::vector<PointLine> result;
    for (int guard = 0; guard < 1000; ++guard) {
        PointLine point;
        const ReadResult read = points::read_point_line(source, layout, form, point);
        if (read == ReadResult::end_of_file) return result;
        if (read == ReadResult::bad_line) {
            point = PointLine{};
            point.number = -1;
            point.description = std::to_string(source.line);
        }
        result.push_back(point);
    }
    ADD_FAILURE() << "reading did not end";
    return result;
}

// The plain algorithm: one fscanf of the numeric fields, then the separator
// and the description one character at a time, a carriage return before a
// line feed taken as part of the line end. Only meant for lines that fit.
std::vector<PointLine> reference_read(const std::string& content, Layout layout, Form form) {
    File file = stream_of(content);
    std::FILE* in = file.get();
    std::vector<PointLine> result;
    auto next = [in] {
        int c = std::fgetc(in);
        if (c == '\r') {
            const int after = std::fgetc(in);
            if (after == '\n') return int{'\n'};
            if (after != EOF) std::ungetc(after, in);
        }
        return c;
    };
    for (;;) {
        int number = 0;
        double first = 0, second = 0, z = 0;
        const int got = std::fscanf(in, form == Form::comma ? "%d,%lf,%lf,%lf" : "%d%lf%lf%lf", &number, &first,
                                    &second, &z);
        if (got == EOF) return result;
        if (got != 4) {
            ADD_FAILURE() << "the reference is only for lines that fit";
            return result;
        }
        PointLine point;
        point.number = number;
        point.x = layout == Layout::pnezd ? second : first;
        point.y = layout == Layout::pnezd ? first : second;
        point.z = z;
        int c = next();
        if (c != EOF && c != '\n') {
            bool open = true;
            while ((c = next()) != EOF && c != '\n') {
                const char upper = static_cast<char>(sds_toupper(c));
                point.description.push_back(upper);
                if (upper == '.' || upper == ' ') open = false;
                if (open) point.code.push_back(upper);
            }
        }
        result.push_back(point);
    }
}

void expect_same(const std::vector<PointLine>& got, const std::vector<PointLine>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].number, want[i].number) << what << " point " << i;
        EXPECT_EQ(got[i].x, want[i].x) << what << " point " << i;
        EXPECT_EQ(got[i].y, want[i].y) << what << " point " << i;
        EXPECT_EQ(got[i].z, want[i].z) << what << " point " << i;
        EXPECT_EQ(got[i].description, want[i].description) << what << " point " << i;
        EXPECT_EQ(got[i].code, want[i].code) << what << " point " << i;
    }
}

TEST(WritePointLine, WritesTheExactFormats) {
    struct Case {
        Layout layout;
        Form form;
        std::string description;
        const char* line;
    };
    const Case cases[] = {
        {Layout::pnezd, Form::comma, "TREE", "5,2.000000,1.000000,3.000000,TREE\n"},
        {Layout::pnezd, Form::space, "TREE", "5 2.000000 1.000000 3.000000 TREE\n"},
        {Layout::penzd, Form::comma, "TREE", "5,1.000000,2.000000,3.000000,TREE\n"},
        {Layout::penzd, Form::space, "TREE", "5 1.000000 2.000000 3.000000 TREE\n"},
        {Layout::xyz, Form::comma, "TREE", "1.000000,2.000000,3.000000\n"},
        {Layout::xyz, Form::space, "TREE", "1.000000 2.000000 3.000000\n"},
        {Layout::pnezd, Form::comma, "", "5,2.000000,1.000000,3.000000,\n"},
        {Layout::penzd, Form::space, "MH. STORM, 2", "5 1.000000 2.000000 3.000000 MH. STORM, 2\n"},
        // A line end in a description would make the line read back as two.
        {Layout::pnezd, Form::comma, "A\rB", "5,2.000000,1.000000,3.000000,A B\n"},
        {Layout::penzd, Form::comma, "A\r\nB\n", "5,1.000000,2.000000,3.000000,A  B \n"},
        {Layout::pnezd, Form::space, "\n", "5 2.000000 1.000000 3.000000  \n"},
    };
    for (const Case& c : cases) {
        File file(std::tmpfile());
        EXPECT_TRUE(points::write_point_line(file.get(), c.layout, c.form, 5, 1, 2, 3, c.description));
        EXPECT_EQ(contents(file.get()), c.line);
    }
    File file(std::tmpfile());
    points::write_point_line(file.get(), Layout::penzd, Form::comma, -12, -0.5, 1234567.25, -0.0000004, "");
    EXPECT_EQ(contents(file.get()), "-12,-0.500000,1234567.250000,-0.000000,\n");
}

// Lines gathered in blocks reach the file as write_point_line writes them
// one by one, in order: over several blocks, with a description longer
// than a block and those that are cut or mended.
TEST(PointLineBlock, WritesWhatWritePointLineWrites) {
    const std::string descriptions[] = {"TREE", "", "A\r\nB", std::string("CUT\0OFF", 7), std::string(100000, 'W'),
                                        "MH. STORM, 2"};
    File blocks(std::tmpfile());
    File lines(std::tmpfile());
    points::PointLineBlock block(blocks.get());
    for (int i = 0; i < 6000; ++i) {
        const Layout layout = i % 7 == 0 ? Layout::xyz : i % 2 == 0 ? Layout::pnezd : Layout::penzd;
        const Form form = i % 3 == 0 ? Form::space : Form::comma;
        // The description longer than a block once, amid the others.
        const std::string& description = descriptions[i == 3001 ? 4 : i % 6 == 4 ? 0 : i % 6];
        const double x = 1000.0 + i / 8.0, y = -i * 0.001, z = i * 1e9;
        ASSERT_TRUE(block.add(layout, form, i - 10, x, y, z, description));
        ASSERT_TRUE(points::write_point_line(lines.get(), layout, form, i - 10, x, y, z, description));
    }
    ASSERT_TRUE(block.flush());
    EXPECT_EQ(contents(blocks.get()), contents(lines.get()));

    std::FILE* read_only = std::fopen("/dev/null", "r");
    if (read_only == nullptr) GTEST_SKIP() << "no /dev/null";
    points::PointLineBlock refused(read_only);
    bool written = true;
    for (int i = 0; i < 5000 && written; ++i) written = refused.add(Layout::xyz, Form::comma, 1, 1, 2, 3, "");
    EXPECT_FALSE(written && refused.flush());
    std::fclose(read_only);
}

// The reals are written without fprintf: the same characters as "%lf" for
// ties, signed zeros, huge and tiny values, infinities and NaNs.
TEST(WritePointLine, WritesRealsAsTheFormattedWriteDoes) {
    const double values[] = {0.0078125,  -0.0078125, 2.5e-6,   1.0000005, 123456.0000005, 0.00000049999999,
                             2.0 / 3.0,  -0.0,       1e22,     1e300,     -1.7976931348623157e308,
                             4.9e-324,   4503599627370496.5,   2147483647.9999995, HUGE_VAL, -HUGE_VAL,
                             std::nan(""), -std::nan("")};
    for (double value : values) {
        File file(std::tmpfile());
        ASSERT_TRUE(points::write_point_line(file.get(), Layout::penzd, Form::comma, 2147483647, value, -value,
                                             value / 3, "X"));
        char want[2048];
        std::snprintf(want, sizeof want, "%d,%lf,%lf,%lf,%s\n", 2147483647, value, -value, value / 3, "X");
        EXPECT_EQ(contents(file.get()), want) << value;
    }
}

// The same over a spread of values: every magnitude from below a millionth
// to beyond 2^64 millionths, where the writing changes its way, and the
// halves of a millionth (k / 128), which are ties.
TEST(WritePointLine, WritesEveryMagnitudeAsTheFormattedWriteDoes) {
    std::mt19937_64 random(26);
    std::vector<double> values = {18446744073709.551, 18446744073709.553, 18446744073709.5508, 9007199254.740993,
                                  4.99999999999999e-7, 5.00000000000001e-7, 1e-7, 999999.9999995};
    for (int i = 0; i < 4000; ++i) {
        const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);  // [0, 1)
        const int exponent = static_cast<int>(random() % 80) - 30;
        values.push_back((i % 2 == 0 ? 1 : -1) * std::ldexp(1 + fraction, exponent));
        values.push_back(static_cast<double>(random() % 100000000) / 128);
    }
    File file(std::tmpfile());
    std::string want;
    for (double value : values) {
        ASSERT_TRUE(points::write_point_line(file.get(), Layout::xyz, Form::space, 0, value, value, value, ""));
        char line[1024];
        std::snprintf(line, sizeof line, "%lf %lf %lf\n", value, value, value);
        want += line;
    }
    const std::string got = contents(file.get());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t at = 0, line = 0; at < got.size(); ++line) {
        const std::size_t end = want.find('\n', at) + 1;
        ASSERT_EQ(got.substr(at, end - at), want.substr(at, end - at)) << "value " << values[line];
        at = end;
    }
}

TEST(WritePointLine, ReportsAFailedWrite) {
    std::FILE* read_only = std::fopen("/dev/null", "r");
    if (read_only == nullptr) GTEST_SKIP() << "no /dev/null";
    EXPECT_FALSE(points::write_point_line(read_only, Layout::xyz, Form::comma, 1, 1, 2, 3, ""));
    std::fclose(read_only);
}

TEST(ReadPointLine, ReadsTheExampleLineInBothLayouts) {
    const auto pnezd = read_all("7,500.0,300.0,12.25,tree 12in\n", Layout::pnezd, Form::comma);
    ASSERT_EQ(pnezd.size(), 1u);
    EXPECT_EQ(pnezd[0].number, 7);
    EXPECT_EQ(pnezd[0].x, 300.0);
    EXPECT_EQ(pnezd[0].y, 500.0);
    EXPECT_EQ(pnezd[0].z, 12.25);
    EXPECT_EQ(pnezd[0].description, "TREE 12IN");
    EXPECT_EQ(pnezd[0].code, "TREE");
    const auto penzd = read_all("7,500.0,300.0,12.25,tree 12in\n", Layout::penzd, Form::comma);
    ASSERT_EQ(penzd.size(), 1u);
    EXPECT_EQ(penzd[0].x, 500.0);
    EXPECT_EQ(penzd[0].y, 300.0);
}

TEST(ReadPointLine, DescriptionAndCode) {
    struct Case {
        const char* content;
        Form form;
        const char* description;
        const char* code;
    };
    const Case cases[] = {
        {"1,0,0,0,mh.storm\n", Form::comma, "MH.STORM", "MH"},
        {"1,0,0,0,FH\n", Form::comma, "FH", "FH"},
        {"1,0,0,0\n", Form::comma, "", ""},
        {"1,0,0,0,\n", Form::comma, "", ""},
        {"1,0,0,0", Form::comma, "", ""},
        {"1,0,0,0,", Form::comma, "", ""},
        {"1,0,0,0, TREE\n", Form::comma, " TREE", ""},
        {"1 0 0 0  TREE\n", Form::space, " TREE", ""},
        {"1 0 0 0\tTREE\n", Form::space, "TREE", "TREE"},
        {"1,0,0,0,TR\tEE X\n", Form::comma, "TR\tEE X", "TR\tEE"},
        {"1,0,0,0;tree\n", Form::comma, "TREE", "TREE"},
        {"1,0,0,0,tree,big\r\n", Form::comma, "TREE,BIG", "TREE,BIG"},
        {"1,0,0,0,tree\r", Form::comma, "TREE", "TREE"},
        {"1,0,0,0,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", Form::comma, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"1,0,0,0,a description that runs well past the thirty-two characters\n", Form::comma,
         "A DESCRIPTION THAT RUNS WELL PAST THE THIRTY-TWO CHARACTERS", "A"},
    };
    for (const Case& c : cases) {
        const auto got = read_all(c.content, Layout::pnezd, c.form);
        ASSERT_EQ(got.size(), 1u) << c.content;
        EXPECT_EQ(got[0].description, c.description) << c.content;
        EXPECT_EQ(got[0].code, c.code) << c.content;
    }
}

// Files whose lines fit their layout read exactly as the plain algorithm
// reads them.
TEST(ReadPointLine, ReadsWhatThePlainAlgorithmReads) {
    struct Case {
        const char* content;
        Form form;
    };
    const Case cases[] = {
        {"", Form::comma},
        {"\n\n  \n\t\n", Form::comma},
        {"1,2,3,4,A\n2,5,6,7,B\n", Form::comma},
        {"\n\n1,2,3,4,A\n\n\n2,5,6,7,B\n\n", Form::comma},
        {"1,2,3,4,A\r\n\r\n2,5,6,7,B\r\n", Form::comma},
        {"1,2,3,4,A\n2,5,6,7,last without end", Form::comma},
        {"1,2,3,4\n2,5,6,7,\n3,1,1,1,X", Form::comma},
        {"  1, 2,\t3,  4,tree 12in\n", Form::comma},
        {"-3,+2.5,-1e3,4.25E-2,mh.storm\n", Form::comma},
        {"7 500.0 300.0 12.25 tree 12in\n8\t1\t2\t3\tfh\n", Form::space},
        {"7   500.0   300.0   12.25  two blanks\n", Form::space},
        {"1 2 3 4\n2 5 6 7 \n3 1 1 1", Form::space},
        {"1 2 3 4 A\r\n2 5 6 7 B", Form::space},
        {"100,4567890.123456,512345.654321,-12.000001,CURB.TOP BACK\n", Form::comma},
        {"1,.5,5.,0.0,X\n", Form::comma},
    };
    for (const Case& c : cases)
        for (Layout layout : {Layout::pnezd, Layout::penzd})
            expect_same(read_all(c.content, layout, c.form), reference_read(c.content, layout, c.form),
                        std::string("\"") + c.content + '"');
    // Line ends are looked for eight bytes at a time: a line feed alone or
    // after a carriage return (the ones the plain algorithm knows), and tabs
    // and other control bytes that end no line, at every place of a word.
    std::string lines;
    for (int length = 0; length < 20; ++length) {
        for (const char* end : {"\n", "\r\n"}) {
            std::string description(static_cast<std::size_t>(length), 'd');
            if (length > 2) description[static_cast<std::size_t>(length) / 2] = length % 2 == 0 ? '\t' : '\v';
            lines += std::to_string(length) + ",1,2,3," + description + end;
        }
    }
    expect_same(read_all(lines, Layout::pnezd, Form::comma), reference_read(lines, Layout::pnezd, Form::comma),
                "line ends at every place of a word");
}

// The reader of reals takes a plain decimal a short way: every text of up
// to fifteen digits, and those just past it, must read to the bits strtod
// gives and end where strtod ends, negative zero and a dangling point or
// exponent among them.
TEST(ReadReal, ReadsEveryDecimalAsStrtodDoes) {
    std::vector<std::string> texts = {"0",     "-0",     "-0.000", "0.",    ".5",     "-.5",    "5.",
                                      "1.5e",  "1.5E3",  "2e-3",   "1.2.3", "007.25", "12x",    "-",
                                      ".",     "999999999999999",  "9999999999999999",  "0.1234567890123456",
                                      "123456789012.345", "1234567890123.4567", "4567890.123456"};
    std::mt19937_64 random(2718);
    for (int k = 0; k < 20000; ++k) {
        // Random digits of 1 to 17, the point anywhere in them or nowhere.
        const int count = 1 + static_cast<int>(random() % 17);
        const int point = static_cast<int>(random() % (count + 2));
        std::string text = random() % 4 == 0 ? "-" : "";
        for (int d = 0; d < count; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        char* strtod_end = nullptr;
        const double want = std::strtod(text.c_str(), &strtod_end);
        double got = 0;
        const char* end = host::read_real(text.data(), text.data() + text.size(), got);
        if (strtod_end == text.c_str()) {
            EXPECT_EQ(end, nullptr) << text;
            continue;
        }
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(end - text.data(), strtod_end - text.c_str()) << text;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << ": " << got << " for " << want;
    }
}

// A line that does not fit is refused whole, never filled from the line
// before, and the reading goes on with the next line.
TEST(ReadPointLine, RefusesLinesThatDoNotFit) {
    struct Case {
        const char* line;
        Form form;
    };
    const Case cases[] = {
        {"PNT,N,E,Z,DESC", Form::comma},          // header line
        {"7,north,300,12,X", Form::comma},         // text where a number belongs
        {"7 500 300 12 X", Form::comma},           // space form read as comma
        {"7,500,300,12,X", Form::space},           // comma form read as space
        {"7,500,300", Form::comma},                // cut short
        {"7,500 ,300,12,X", Form::comma},          // blank before a comma
        {"7.5,500,300,12,X", Form::comma},         // a point number with a decimal point
        {"2147483648,1,2,3,X", Form::comma},       // point number beyond 32 bits
        {"-2147483649,1,2,3,X", Form::comma},
        {"99999999999999999999999,1,2,3,X", Form::comma},
        {"7,nan,300,12,X", Form::comma},           // coordinates that are not finite
        {"7,500,inf,12,X", Form::comma},
        {"7,500,300,-infinity,X", Form::comma},
        {"7,1e999,300,12,X", Form::comma},
        {"7,+-5,300,12,X", Form::comma},
        {"7 500 300", Form::space},
        // A field that reads as a number only in part: the elevation 0 and
        // the description "10,B" before.
        {"2,1e1,2E1,0x10,B", Form::comma},
        {"7,0x1p3,300,12,X", Form::comma},
        {"7,500,300,12.25TREE", Form::comma},
        {"7,500,300,1.2.3,X", Form::comma},
        {"7,500,300,1e,X", Form::comma},
        {"7.5 500 300 12 X", Form::space},
        {"7 500x 300 12 X", Form::space},
    };
    for (const Case& c : cases) {
        const std::string content = c.form == Form::comma
                                        ? std::string("1,1,1,1,FIRST\n") + c.line + "\n3,3,3,3,THIRD\n"
                                        : std::string("1 1 1 1 FIRST\n") + c.line + "\n3 3 3 3 THIRD\n";
        const auto got = read_all(content, Layout::pnezd, c.form);
        ASSERT_EQ(got.size(), 3u) << c.line;
        EXPECT_EQ(got[0].description, "FIRST") << c.line;
        EXPECT_EQ(got[1].number, -1) << c.line;
        EXPECT_EQ(got[1].description, "2") << c.line;
        EXPECT_EQ(got[2].number, 3) << c.line;
        EXPECT_EQ(got[2].description, "THIRD") << c.line;
    }
    // The extreme 32-bit numbers themselves fit.
    const auto ends = read_all("2147483647,1,2,3,A\n-2147483648,1,2,3,B\n", Layout::pnezd, Form::comma);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].number, INT32_MAX);
    EXPECT_EQ(ends[1].number, INT32_MIN);
}

// Ctrl-Z ends a file, as old editors wrote it and a text stream on Windows
// reads it; a trailing one was a skipped line.
TEST(ReadPointLine, CtrlZEndsTheFile) {
    for (const char* content : {"1,1,1,1,A\n\x1a", "1,1,1,1,A\r\n\x1a\r\n", "1,1,1,1,A\x1a", "1,1,1,1,A\n\x1a" "2,2,2,2,B\n"}) {
        const auto got = read_all(content, Layout::pnezd, Form::comma);
        ASSERT_EQ(got.size(), 1u) << content;
        EXPECT_EQ(got[0].number, 1) << content;
        EXPECT_EQ(got[0].description, "A") << content;
    }
}

TEST(ReadPointLine, CountsLinesIncludingBlankOnes) {
    File file = stream_of("\n\n1,1,1,1,A\r\n\r\nbad\n");
    LineSource source(file.get());
    PointLine point;
    EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::point);
    EXPECT_EQ(source.line, 3);
    EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::bad_line);
    EXPECT_EQ(source.line, 5);
    EXPECT_EQ(point.description, "A");
    EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::end_of_file);
    EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::end_of_file);
}

// A byte order mark made the first point a skipped line, and a UTF-16 file
// gave one message per line.
TEST(ReadPointLine, PassesOverAUtf8MarkAndRefusesUtf16AndUtf32Whole) {
    struct Case {
        std::string content;
        const char* encoding;  // nullptr: read as a point file
    };
    const std::string lines = "7,1,2,3,TREE\r\n8,4,5,6,MH\r\n";
    auto utf16le = [](const std::string& text) {
        std::string wide;
        for (char c : text) wide += std::string(1, c) + '\0';
        return wide;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" + lines, nullptr},
        {"\xFF\xFE" + utf16le(lines), "UTF-16 (little-endian)"},
        {utf16le(lines), "UTF-16 (little-endian)"},
        {"\xFE\xFF" + utf16le(lines).substr(0, utf16le(lines).size() - 1), "UTF-16 (big-endian)"},
        {std::string("\0", 1) + utf16le(lines).substr(0, utf16le(lines).size() - 1), "UTF-16 (big-endian)"},
        {std::string("\xFF\xFE\0\0", 4) + "7\0\0\0", "UTF-32 (little-endian)"},
        {std::string("\0\0\xFE\xFF", 4), "UTF-32 (big-endian)"},
    };
    for (const Case& c : cases) {
        File file = stream_of(c.content);
        LineSource source(file.get());
        PointLine point;
        if (c.encoding == nullptr) {
            ASSERT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::point);
            EXPECT_EQ(point.number, 7);
            EXPECT_EQ(source.line, 1);
            ASSERT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::point);
            EXPECT_EQ(point.description, "MH");
            EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::end_of_file);
            continue;
        }
        EXPECT_EQ(points::read_point_line(source, Layout::pnezd, Form::comma, point), ReadResult::wrong_encoding)
            << c.encoding;
        ASSERT_NE(source.encoding, nullptr);
        EXPECT_STREQ(source.encoding, c.encoding);
        EXPECT_EQ(source.line, 0);
        double x = 0, y = 0, z = 0;
        File again = stream_of(c.content);
        LineSource xyz(again.get());
        EXPECT_EQ(points::read_xyz_line(xyz, Form::comma, x, y, z), ReadResult::wrong_encoding) << c.encoding;
    }
    // The mark counts only at the start of the file.
    const auto later = read_all("7,1,2,3,A\n\xEF\xBB\xBF" "8,1,2,3,B\n", Layout::pnezd, Form::comma);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1].number, -1);
}

TEST(ReadPointLine, HoldsLinesLongerThanTheBlockWhole) {
    const std::string description(200000, 'q');
    const auto got = read_all("1,2,3,4," + description + "\n2,1,1,1,B\n", Layout::pnezd, Form::comma);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].description, std::string(200000, 'Q'));
    EXPECT_EQ(got[1].description, "B");
}

std::vector<std::array<double, 3>> read_xyz_all(const std::string& content, Form form, std::vector<long>* bad) {
    File file = stream_of(content);
    LineSource source(file.get());
    std::vector<std::array<double, 3>> result;
    for (int guard = 0; guard < 1000; ++guard) {
        double x = 0, y = 0, z = 0;
        const ReadResult read = points::read_xyz_line(source, form, x, y, z);
        if (read == ReadResult::end_of_file) return result;
        if (read == ReadResult::bad_line) {
            if (bad != nullptr) bad->push_back(source.line);
            continue;
        }
        result.push_back({x, y, z});
    }
    ADD_FAILURE() << "reading did not end";
    return result;
}

TEST(ReadXyzLine, ReadsBothFormsAndRefusesLinesThatDoNotFit) {
    std::vector<long> bad;
    const auto comma = read_xyz_all("\n1.5, 2,\t-3e1\r\n\n4,5,6  \n7,8,9", Form::comma, &bad);
    ASSERT_EQ(comma.size(), 3u);
    EXPECT_EQ(comma[0], (std::array<double, 3>{1.5, 2, -30}));
    EXPECT_EQ(comma[2], (std::array<double, 3>{7, 8, 9}));
    EXPECT_TRUE(bad.empty());

    const auto space = read_xyz_all("1 2 3\n  4\t5   6\n", Form::space, &bad);
    ASSERT_EQ(space.size(), 2u);
    EXPECT_EQ(space[1], (std::array<double, 3>{4, 5, 6}));

    bad.clear();
    const auto mixed = read_xyz_all("X,Y,Z\n1,2,3,4\n1 2 3\n1,2\n1,nan,3\n1,2,3\n", Form::comma, &bad);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0], (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(bad, (std::vector<long>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(read_xyz_all("", Form::space, nullptr).empty());
}

// Generated points written in every layout and form and read back by the
// matching reader give the numbers, the coordinates to six decimals and the
// descriptions in upper case.
TEST(PointFiles, RoundTripInEveryLayoutAndForm) {
    std::mt19937 random(20261218);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    std::uniform_int_distribution<std::int32_t> number(INT32_MIN, INT32_MAX);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-#/()";
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 32);

    struct Original {
        std::int32_t number;
        double x, y, z;
        std::string description;
    };
    std::vector<Original> originals;
    for (int i = 0; i < 500; ++i) {
        Original o{number(random), coordinate(random), coordinate(random), coordinate(random) / 1000, ""};
        for (int n = length(random); n > 0; --n) o.description.push_back(alphabet[letter(random)]);
        originals.push_back(o);
    }
    auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
    for (Layout layout : {Layout::pnezd, Layout::penzd, Layout::xyz})
        for (Form form : {Form::comma, Form::space}) {
            File file(std::tmpfile());
            for (const Original& o : originals)
                ASSERT_TRUE(points::write_point_line(file.get(), layout, form, o.number, o.x, o.y, o.z, o.description));
            std::rewind(file.get());
            LineSource source(file.get());
            for (const Original& o : originals) {
                if (layout == Layout::xyz) {
                    double x = 0, y = 0, z = 0;
                    ASSERT_EQ(points::read_xyz_line(source, form, x, y, z), ReadResult::point);
                    EXPECT_NEAR(x, six(o.x), 1e-9);
                    EXPECT_NEAR(y, six(o.y), 1e-9);
                    EXPECT_NEAR(z, six(o.z), 1e-9);
                    continue;
                }
                PointLine point;
                ASSERT_EQ(points::read_point_line(source, layout, form, point), ReadResult::point);
                EXPECT_EQ(point.number, o.number);
                EXPECT_NEAR(point.x, six(o.x), 1e-9);
                EXPECT_NEAR(point.y, six(o.y), 1e-9);
                EXPECT_NEAR(point.z, six(o.z), 1e-9);
                std::string upper = o.description;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(point.description, upper);
            }
            double x, y, z;
            PointLine point;
            EXPECT_EQ(layout == Layout::xyz ? points::read_xyz_line(source, form, x, y, z)
                                            : points::read_point_line(source, layout, form, point),
                      ReadResult::end_of_file);
        }
}

}  // namespace
