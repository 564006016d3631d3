// The text the host prints at "Command:" for a value handed back to LISP:
// every kind of cell, nesting, and lists long enough to outgrow the text's
// first room many times over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostsim/runtime/session.h"
#include "hostsim/system/format.h"

namespace {

// A list of cells held by the test, linked in order.
struct Cells {
    std::vector<sds_resbuf> cells;
    std::vector<std::string> texts;

    Cells& real(double value) { return add(SDS_TYPE_REAL).set_real(value); }
    Cells& point(double x, double y, double z) {
        add(SDS_TYPE_POINT3D);
        cells.back().resval.rpoint[0] = x;
        cells.back().resval.rpoint[1] = y;
        cells.back().resval.rpoint[2] = z;
        return *this;
    }
    Cells& point2(double x, double y) {
        add(SDS_TYPE_POINT2D);
        cells.back().resval.rpoint[0] = x;
        cells.back().resval.rpoint[1] = y;
        return *this;
    }
    Cells& shortint(std::int16_t value) {
        add(SDS_TYPE_SHORT).cells.back().resval.rint = value;
        return *this;
    }
    Cells& longint(std::int32_t value) {
        add(SDS_TYPE_LONG).cells.back().resval.rlong = value;
        return *this;
    }
    // A text cell; its text is pointed to once the list is linked.
    Cells& text(std::string value) {
        add(SDS_TYPE_STRING);
        texts.push_back(std::move(value));
        cells.back().resval.rlong = static_cast<std::int32_t>(texts.size());  // which text, 1 on
        return *this;
    }
    Cells& no_text() {
        add(SDS_TYPE_STRING).cells.back().resval.rstring = nullptr;
        return *this;
    }
    Cells& add(int type) {
        sds_resbuf cell{};
        cell.restype = static_cast<std::int16_t>(type);
        cells.push_back(cell);
        return *this;
    }
    Cells& set_real(double value) {
        cells.back().resval.rreal = value;
        return *this;
    }

    std::string printed() {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            sds_resbuf& cell = cells[k];
            cell.rbnext = k + 1 < cells.size() ? &cells[k + 1] : nullptr;
            if (cell.restype == SDS_TYPE_STRING && cell.resval.rlong != 0) {
                cell.resval.rstring = texts[static_cast<std::size_t>(cell.resval.rlong) - 1].data();
            }
        }
        hostsim::Returned returned;
        returned.list = cells.empty() ? nullptr : cells.data();
        return hostsim::lisp_text(returned);
    }
};

TEST(LispText, EveryKindOfCell) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Cells cells;
        std::string text;
    };
    Case cases[] = {
        {Cells().point(5000.594, 10000.48, 112.429).text("KV1"), "((5000.594 10000.48 112.429) \"KV1\")"},
        {Cells().real(1).real(-0.5).real(1e20).real(1.5e-300).real(0.1), "(1.0 -0.5 1.0e+20 1.5e-300 0.1)"},
        {Cells().real(nan).real(inf).real(-inf).real(-0.0), "(nan inf -inf -0.0)"},
        {Cells().point(0, -0.0, 1e300).point2(1.25, -3), "((0.0 -0.0 1.0e+300) (1.25 -3.0))"},
        {Cells().shortint(-32768).shortint(32767).longint(-2147483647 - 1).longint(2147483647),
         "(-32768 32767 -2147483648 2147483647)"},
        {Cells().text("a \"b\" c\\d").text("").no_text(), "(\"a \\\"b\\\" c\\\\d\" \"\" \"\")"},
        {Cells().add(SDS_TYPE_LIST_BEGIN).shortint(1).add(SDS_TYPE_LIST_BEGIN).add(SDS_TYPE_LIST_END).shortint(2)
             .add(SDS_TYPE_LIST_END).text("x"),
         "((1 () 2) \"x\")"},
        {Cells().add(10).add(SDS_TYPE_END), "(<type 10> <type 5000>)"},
    };
    for (Case& c : cases) EXPECT_EQ(c.cells.printed(), c.text);
}

// A long list is written in parts on threads of their own: cut anywhere,
// before or after an opening or a closing parenthesis or between items,
// the parts join to the text of one.
TEST(LispText, APartMayStartAtAnyCell) {
    Cells cells;
    cells.point(1.5, -2, 3).text("KV1").add(SDS_TYPE_LIST_BEGIN).add(SDS_TYPE_LIST_BEGIN).shortint(7)
        .add(SDS_TYPE_LIST_END).add(SDS_TYPE_LIST_BEGIN).add(SDS_TYPE_LIST_END).real(0.25).longint(-9)
        .add(SDS_TYPE_LIST_END).add(SDS_TYPE_LIST_BEGIN).text("a\"b").add(SDS_TYPE_LIST_END).point2(4, 5).real(-0.0);
    const std::string want = "((1.5 -2.0 3.0) \"KV1\" ((7) () 0.25 -9) (\"a\\\"b\") (4.0 5.0) -0.0)";
    const std::size_t count = cells.cells.size();
    EXPECT_EQ(cells.printed(), want);
    for (std::size_t parts = 2; parts <= count + 1; ++parts) {
        hostsim::Returned returned;
        returned.list = cells.cells.data();  // linked by printed()
        EXPECT_EQ(hostsim::lisp_text(returned, parts), want) << parts << " parts";
    }
}

TEST(LispText, IntegerAndNil) {
    hostsim::Returned returned;
    EXPECT_EQ(hostsim::lisp_text(returned), "nil");
    returned.is_integer = true;
    returned.integer = -2147483647 - 1;
    EXPECT_EQ(hostsim::lisp_text(returned), "-2147483648");
}

// Long lists and long texts: the room grows while cells are written, and
// no cell may be cut or written past it.
TEST(LispText, ListsThatOutgrowTheirRoom) {
    Cells cells;
    std::string expected = "(";
    for (int k = 0; k < 20000; ++k) {
        const double x = 5000 + k * 0.001;
        const double z = k % 3 == 0 ? -1e-300 * k : 100 + k / 7.0;
        cells.point(x, 1e15 / (k + 1), z).text("KV" + std::to_string(k + 1));
        if (k > 0) expected += ' ';
        expected += "(" + hostsim::real_text(x) + " " + hostsim::real_text(1e15 / (k + 1)) + " " +
                    hostsim::real_text(z) + ") \"KV" + std::to_string(k + 1) + "\"";
    }
    const std::string long_text(5000, '"');
    cells.text(long_text);
    expected += " \"";
    for (std::size_t k = 0; k < long_text.size(); ++k) expected += "\\\"";
    expected += "\")";
    EXPECT_EQ(cells.printed(), expected);
}

}  // namespace
