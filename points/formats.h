// Point files: the text layouts PNEZD, PENZD and XYZ in comma and space
// form, the one formatted write per line, and the readers that take a file
// back line by line. A point file has no header: the layout comes from the
// command that reads or writes it, the form from the user's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace points {

enum class Layout { pnezd, penzd, xyz };
enum class Form { comma, space };

// Descriptions, codes and library words are meant to hold at most this many
// characters. Longer descriptions are kept whole; longer codes match nothing.
constexpr std::size_t text_limit = 32;

// Room put_fixed may take: a sign, 309 digits, the point and six decimals.
constexpr std::size_t fixed_room = 320;

// Writes at at what "%f" (and "%lf") writes for value, fixed notation with
// six decimals, the exact value rounded to nearest, ties to even; at has
// fixed_room bytes. Returns the end of the text, which has no NUL.
char* put_fixed(char* at, double value);

// Writes one line of layout and form, ended by "\n": "%d,%lf,%lf,%lf,%s" for
// PNEZD (number, y, x, z, description) and PENZD (number, x, y, z,
// description), "%lf,%lf,%lf" for XYZ (x, y, z; number and description are
// ignored); the space form has one blank where the comma form has a comma.
// The characters are those fprintf writes for those formats, except that a
// carriage return or line feed in the description is written as a blank, so
// that the line reads back as one line. True when the whole line was written.
bool write_point_line(std::FILE* out, Layout layout, Form form, std::int32_t number, double x, double y,
                      double z, const std::string& description);

// Point file lines gathered in blocks of memory and written to out a block
// at a time, for a writer of many lines: each is the line write_point_line
// writes, and what reaches out is the same, with one write per block. What
// is added reaches out by flush at the latest; a block that could not be
// made leaves each line to be written as it is added.
class PointLineBlock {
public:
    explicit PointLineBlock(std::FILE* out);
    PointLineBlock(const PointLineBlock&) = delete;
    PointLineBlock& operator=(const PointLineBlock&) = delete;

    // Adds the line of write_point_line. False when a write to out failed.
    bool add(Layout layout, Form form, std::int32_t number, double x, double y, double z,
             const std::string& description);

    // Writes what is added and not yet written. False when that failed.
    bool flush();

private:
    static constexpr std::size_t block_size = 1 << 16;
    std::FILE* out_;
    std::vector<char> block_;  // block_size bytes, or none
    std::size_t used_ = 0;     // bytes of block_ added and not yet written
};

// Whether text holds a carriage return or a line feed, which a line of a
// point file or report cannot carry.
bool has_line_end(const std::string& text);

// text with each carriage return and line feed made a blank.
std::string line_ends_as_blanks(std::string text);

// The reading position in one open point file. It reads the stream in
// blocks of its own, so once a LineSource reads a stream nothing else may.
// It neither opens nor closes the stream. A UTF-8 byte order mark at the
// start of the file is passed over; a file of UTF-16 or UTF-32 text (with
// its byte order mark, or UTF-16 of ASCII characters without one) is
// refused whole: its first read gives wrong_encoding and encoding names it.
struct LineSource {
    explicit LineSource(std::FILE* stream) : in(stream), buffer(1 << 16) {}

    std::FILE* in;
    long line = 0;              // number of the last line taken, from 1
    std::vector<char> buffer;   // block read from in
    std::size_t start = 0;      // first unread byte of buffer
    std::size_t end = 0;        // one past the last valid byte of buffer
    bool at_end = false;        // in has nothing more to give
    bool failed = false;        // a read of in failed (not end of file)
    bool after_cr = false;      // the last line ended with a carriage return
    bool began = false;         // the start of the file has been looked at
    const char* encoding = nullptr;  // the encoding of a refused file, else nullptr
    std::string text;           // the line next_line took, without its line end; for the view, the
                                // part of a line that ran past its block
};

enum class ReadResult {
    point,        // a point was read
    end_of_file,  // nothing but white space was left
    bad_line,     // the line at source.line does not fit the layout; it is consumed
    wrong_encoding,  // the file is text the readers cannot read (source.encoding); nothing is read
};

// One point of a numbered line. description is the rest of the line after
// the one separator character that follows the elevation, in upper case by
// sds_toupper, without its line end, held whole; code is its leading run up
// to its first "." or " ".
struct PointLine {
    std::int32_t number = 0;
    double x = 0;
    double y = 0;
    double z = 0;
    std::string description;
    std::string code;
};

// A line ends at a line feed, a carriage return and a line feed, or a
// carriage return alone (files from systems that end lines so would
// otherwise read as one line, losing every point but the first).

// Takes the next line of source into source.text, without its line end. False
// at the end of the stream when no character is left (source.failed tells a
// failed read, source.encoding a refused file); a last line without a line
// end is still a line. For readers of other text files line by line.
bool next_line(LineSource& source);

// The same with the line as a view, which the point readers parse in place:
// of source's block when the line lies whole in it, else of source.text.
// The view is valid until the next read from source.
bool next_line(LineSource& source, std::string_view& line);

// Reads the next point of a PNEZD or PENZD file (layout xyz is refused as a
// bad line). Blank lines are passed over. A line whose numeric fields do not
// read as the form's "%d,%lf,%lf,%lf" or "%d%lf%lf%lf" on that one line
// (text where a number belongs, a point number outside 32 bits, a coordinate
// that is not finite, a line cut short, a NUL byte anywhere, which no
// description can carry) is a bad line: it is consumed whole
// and point is left unchanged. Every call consumes input or returns
// end_of_file.
ReadResult read_point_line(LineSource& source, Layout layout, Form form, PointLine& point);

// Reads the next x, y, z of an XYZ file, with the same rules for blank and
// bad lines; a line with more than blanks after the elevation is bad too.
ReadResult read_xyz_line(LineSource& source, Form form, double& x, double& y, double& z);

}  // namespace points
