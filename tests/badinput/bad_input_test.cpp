// The bad-input suite: malformed point files, libraries, drawings and
// output places, each run end to end through tavrin-host and the loadable
// module in a fresh copy of examples/. Each case names its files, the
// script, the messages it must print (and must not), and what the saved
// drawing and the files hold afterwards. docs/bad-input.md lists the cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using cli_support::source_dir;

std::string read_file(const fs::path& path) {
    if (fs::is_directory(path)) return "<directory>";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<absent>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of a case: its content, a directory, a symbolic link, or none; a
// text no one may write, a second name of a file, or a folder that takes no
// new file once the case is set up.
struct File {
    std::string path;  // relative to the case's folder
    std::string content;
    enum class Kind { text, directory, link, absent, read_only, hard_link, locked_folder, pipe, sticky_folder,
                      others_text } kind = Kind::text;
    // A text's run of filler 'X's after its first filler_at bytes, written
    // as the case is set up rather than held in the table of every run.
    std::size_t filler_at = 0;
    std::size_t filler = 0;
};
File text(std::string path, std::string content) { return {std::move(path), std::move(content), File::Kind::text}; }
File directory(std::string path) { return {std::move(path), "", File::Kind::directory}; }
File link(std::string path, std::string target) { return {std::move(path), std::move(target), File::Kind::link}; }
File text_with_filler(std::string path, const std::string& before, std::size_t filler, const std::string& after) {
    return {std::move(path), before + after, File::Kind::text, before.size(), filler};
}
// A named pipe that no one writes to.
File pipe_file(std::string path) { return {std::move(path), "", File::Kind::pipe}; }
File absent(std::string path) { return {std::move(path), "", File::Kind::absent}; }
File read_only(std::string path, std::string content) {
    return {std::move(path), std::move(content), File::Kind::read_only};
}
File hard_link(std::string path, std::string to) { return {std::move(path), std::move(to), File::Kind::hard_link}; }
File locked_folder(std::string path) { return {std::move(path), "", File::Kind::locked_folder}; }
// A folder open to all with its sticky bit (as the system's temporary
// folder), and a text in it that all may write but that stays root's when
// the case runs as an ordinary user.
File sticky_folder(std::string path) { return {std::move(path), "", File::Kind::sticky_folder}; }
File others_text(std::string path, std::string content) {
    return {std::move(path), std::move(content), File::Kind::others_text};
}

// The user that runs the cases about permissions when the suite runs as
// root, for whom no permission bit would stop a write.
constexpr uid_t ordinary_user = 65534;

const char* const library = "drive_c/vurovi/dwglib/kvdestd.lbr";

// A drawing of R2018 as its writers lay it out: model space's record and
// block, and entities (tag lines) owned by owner.
std::string later_drawing(const std::string& entities, const std::string& records = "*Model_Space") {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1032\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
           "  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n100\nAcDbSymbolTableRecord\n100\nAcDbBlockTableRecord\n  2\n" +
           records + "\n  0\nENDTAB\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  5\n20\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbBlockBegin\n"
           "  2\n*Model_Space\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n  0\nENDBLK\n  5\n21\n330\n1F\n100\nAcDbEntity\n"
           "  8\n0\n100\nAcDbBlockEnd\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

std::string later_line(const std::string& handle, const std::string& owner) {
    return "  0\nLINE\n  5\n" + handle + "\n330\n" + owner + "\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"
           " 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n";
}

// text with its last line, EOF, replaced by end.
std::string renamed_end(std::string text, const std::string& end) {
    return text.replace(text.rfind("  0\nEOF\n"), 9, end);
}

// A later drawing of entities whose OBJECTS section holds the root
// dictionary C, then objects.
std::string later_objects(const std::string& entities, const std::string& objects) {
    return renamed_end(later_drawing(entities), "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n330\n0\n"
                                                "100\nAcDbDictionary\n281\n1\n" + objects + "  0\nENDSEC\n  0\nEOF\n");
}

// text with the first from replaced by to.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

struct Case {
    const char* name;
    int exit_status;                      // of tavrin-host at the end of the run
    std::vector<File> files;
    std::string script;                   // QUIT is added
    std::vector<std::string> messages;    // each must be in the output (stdout and stderr)
    std::vector<std::string> never;       // none may be
    std::map<std::string, int> inserts;   // inserts of each block in the saved drawing
    std::map<std::string, std::string> after;  // files and their exact content afterwards
    std::string drawing = "";             // a drawing to open, relative to the folder
    rlim_t file_limit = 0;                // largest file the run may write, in bytes; 0: none
    bool output_closed = false;           // standard output a pipe no one reads
    bool as_ordinary_user = false;        // run as nobody when the suite runs as root
    rlim_t memory_limit = 0;              // address space the run may use, in bytes; 0: none
};

// The sanitizers reserve more address space than any limit below allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Test names and failures show a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct HostRun {
    int status = -1;
    std::string out;  // standard output, then standard error
    std::string dxf;  // the drawing saved at the end, if any
};

// The tavrin-host that a case runs. One run as an ordinary user runs a copy
// of the host, its runtime and the module in a folder that user may enter:
// the build folder may lie below one that only root may enter (a checkout
// in /root, or in a folder made by mktemp), where it could run nothing.
std::string host_program(const Case& c) {
    if (!c.as_ordinary_user || geteuid() != 0) return TAVRIN_HOST_BINARY;
    static const testing_support::TempFolder copy("tavrin-host-copy");
    static const std::string program = [] {
        for (const char* built : {TAVRIN_HOST_BINARY, TAVRIN_HOST_RUNTIME, TAVRIN_MODULE_BINARY}) {
            const fs::path from(built);
            fs::copy_file(from, copy.path() / from.filename(), fs::copy_options::overwrite_existing);
        }
        fs::permissions(copy.path(), fs::perms(0755));
        return (copy.path() / fs::path(TAVRIN_HOST_BINARY).filename()).string();
    }();
    return program;
}

// Runs tavrin-host in folder on the script, without a shell.
HostRun run_host(const fs::path& folder, const Case& c) {
    std::ofstream(folder / "case.scr", std::ios::binary) << c.script << "QUIT\n";
    std::vector<std::string> args = {host_program(c)};
    if (!c.drawing.empty()) args.push_back(c.drawing);
    for (const char* arg : {"--drive-c", "drive_c", "--script", "case.scr", "--save", "saved.dxf"}) args.push_back(arg);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(120);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int ends[2];
        if (c.output_closed) {
            if (pipe(ends) != 0) _exit(121);
            close(ends[0]);
            out = ends[1];
        }
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
        if (c.file_limit > 0) {
            const rlimit limit{c.file_limit, c.file_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
        }
        if (c.memory_limit > 0) {
            // One malloc arena for all threads, so that what the run may
            // use does not hang on how many processors the machine has.
            setenv("MALLOC_ARENA_MAX", "1", 1);
            const rlimit limit{c.memory_limit, c.memory_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        if (c.as_ordinary_user && geteuid() == 0 && (setgid(ordinary_user) != 0 || setuid(ordinary_user) != 0))
            _exit(124);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(122);
    }
    HostRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = read_file(folder / "stdout.txt") + read_file(folder / "stderr.txt");
    run.dxf = read_file(folder / "saved.dxf");
    return run;
}

// Inserts of each block in the ENTITIES section of a saved drawing.
std::map<std::string, int> inserts_of(const std::string& dxf) {
    std::map<std::string, int> counts;
    std::istringstream in(dxf);
    std::string code, value, type;
    bool entities = false;
    while (std::getline(in, code) && std::getline(in, value)) {
        if (!value.empty() && value.back() == '\r') value.pop_back();
        const int group = std::atoi(code.c_str());
        if (group == 2 && type == "SECTION") entities = value == "ENTITIES";
        if (group == 0) type = value;
        if (entities && type == "INSERT" && group == 2) ++counts[value];
    }
    return counts;
}

// A literal with its NUL bytes, all but the terminator.
template <std::size_t size>
std::string bytes(const char (&literal)[size]) {
    return std::string(literal, size - 1);
}

// text as UTF-16 in little-endian order, for ASCII text.
std::string utf16le(const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string(1, c) + '\0';
    return wide;
}

std::string repeat(const std::string& part, int times) {
    std::string whole;
    for (int k = 0; k < times; ++k) whole += part;
    return whole;
}

// A symbol drawing whose blocks C0 .. C<depth> each insert the next, the
// last holding a circle; its model space inserts C0. With last_inserts, the
// last inserts C0 instead, which closes a loop.
std::string nested_symbol(int depth, bool last_inserts = false) {
    auto insert = [](int k) {
        return "  0\nINSERT\n  8\n0\n  2\nC" + std::to_string(k) + "\n 10\n0.0\n 20\n0.0\n 30\n0.0\n";
    };
    auto block = [](int k, const std::string& members) {
        return "  0\nBLOCK\n  8\n0\n  2\nC" + std::to_string(k) + "\n 70\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n" +
               members + "  0\nENDBLK\n  8\n0\n";
    };
    std::string text = "  0\nSECTION\n  2\nBLOCKS\n";
    for (int k = 0; k < depth; ++k) text += block(k, insert(k + 1));
    text += block(depth, last_inserts ? insert(0) : "  0\nCIRCLE\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 40\n1.0\n");
    return text + "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" + insert(0) + "  0\nENDSEC\n  0\nEOF\n";
}

// n POINT entities, for a drawing's ENTITIES section.
std::string points_dxf(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "  0\nPOINT\n  8\n0\n 10\n" + std::to_string(k) + ".5\n 20\n1.25\n 30\n0.0\n";
    return text;
}

// A drawing of one section.
std::string drawing_of(const std::string& section, const std::string& body) {
    return "  0\nSECTION\n  2\n" + section + "\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

const char* const tree_symbol_file = "drive_c/vurovi/dwglib/TREE.dxf";

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, EndsWithItsMessageAndLosesNothing) {
    const Case& c = GetParam();
    const testing_support::TempFolder scratch("tavrin-badinput");
    const fs::path& folder = scratch.path();
    fs::copy(source_dir() + "/examples", folder, fs::copy_options::recursive);
    for (const File& file : c.files) {
        const fs::path path = folder / file.path;
        if (file.kind == File::Kind::locked_folder) continue;
        fs::create_directories(path.parent_path());
        fs::remove_all(path);
        if (file.kind == File::Kind::directory || file.kind == File::Kind::sticky_folder) fs::create_directory(path);
        if (file.kind == File::Kind::link) fs::create_symlink(file.content, path);
        if (file.kind == File::Kind::text || file.kind == File::Kind::read_only || file.kind == File::Kind::others_text) {
            std::ofstream out(path, std::ios::binary);
            out << file.content.substr(0, file.filler_at);
            const std::string block(std::size_t{1} << 16, 'X');
            for (std::size_t left = file.filler; left > 0; left -= std::min(left, block.size()))
                out.write(block.data(), static_cast<std::streamsize>(std::min(left, block.size())));
            out << file.content.substr(file.filler_at);
        }
        if (file.kind == File::Kind::hard_link) fs::create_hard_link(folder / file.content, path);
        if (file.kind == File::Kind::pipe) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
        }
    }
    if (c.as_ordinary_user && geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            ASSERT_EQ(lchown(entry.path().c_str(), ordinary_user, ordinary_user), 0);
        ASSERT_EQ(chown(folder.c_str(), ordinary_user, ordinary_user), 0);
        for (const File& file : c.files) {
            if (file.kind == File::Kind::sticky_folder || file.kind == File::Kind::others_text) {
                ASSERT_EQ(chown((folder / file.path).c_str(), 0, 0), 0);
            }
        }
    }
    for (const File& file : c.files) {
        if (file.kind == File::Kind::read_only) fs::permissions(folder / file.path, fs::perms(0444));
        if (file.kind == File::Kind::locked_folder) fs::permissions(folder / file.path, fs::perms(0555));
        if (file.kind == File::Kind::sticky_folder) fs::permissions(folder / file.path, fs::perms(01777));
        if (file.kind == File::Kind::others_text) fs::permissions(folder / file.path, fs::perms(0666));
    }

    if (c.memory_limit > 0 && sanitized) GTEST_SKIP() << "the sanitizers reserve more memory than the limit allows";
    const HostRun run = run_host(folder, c);
    EXPECT_EQ(run.status, c.exit_status) << run.out;
    const std::string shown = run.out.substr(0, 4000);
    // A run whose lines failed ends by saying so, and only such a run.
    const bool said_failed = run.out.find(" failed; the first, at line ") != std::string::npos;
    if (c.exit_status == 6) {
        EXPECT_TRUE(said_failed) << shown;
    } else if (c.exit_status == 0 || c.exit_status == 3) {
        EXPECT_FALSE(said_failed) << shown;
    }
    for (const std::string& message : c.messages)
        EXPECT_NE(run.out.find(message), std::string::npos) << message << "\n" << shown;
    for (const std::string& message : c.never)
        EXPECT_EQ(run.out.find(message), std::string::npos) << message << "\n" << shown;
    // Runs that reached their end save the drawing; the others save nothing.
    if (c.exit_status == 0 || c.exit_status == 6) {
        const auto inserts = inserts_of(run.dxf);
        for (const auto& [block, count] : c.inserts) {
            const auto found = inserts.find(block);
            EXPECT_EQ(found == inserts.end() ? 0 : found->second, count) << block;
        }
    } else {
        EXPECT_EQ(run.dxf, "<absent>") << "a refused drawing was saved";
    }
    for (const auto& [path, content] : c.after) EXPECT_EQ(read_file(folder / path), content) << path;
    // An import that ran out keeps the points placed before, each insert
    // whole with its attributes, which is how many (getnum) counted. The
    // marker of the last may be missing: the module places it after the
    // node, and the host has no call to take the node back.
    const std::size_t counted = run.out.find("(getnum)\n");
    if (c.memory_limit > 0 && c.exit_status == 6 && counted != std::string::npos) {
        const int next = std::atoi(run.out.c_str() + counted + 9);
        const auto inserts = inserts_of(run.dxf);
        EXPECT_GT(next, 1);
        EXPECT_EQ(inserts.count("KVNODE") != 0 ? inserts.at("KVNODE") + 1 : 1, next);
        EXPECT_LE(next - (inserts.count("2DNODE") != 0 ? inserts.at("2DNODE") + 1 : 1), 1);
        std::size_t seqends = 0;
        for (std::size_t at = run.dxf.find("\nSEQEND\n"); at != std::string::npos; at = run.dxf.find("\nSEQEND\n", at + 1))
            ++seqends;
        EXPECT_EQ(seqends + 1, static_cast<std::size_t>(next));
    }
    // No temporary file is left anywhere, whatever stopped the run.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tavrin-"), std::string::npos) << entry.path();
    for (const File& file : c.files)
        if (file.kind == File::Kind::locked_folder) fs::permissions(folder / file.path, fs::perms(0755));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

const std::string good_lines = "7,500,300,12.25,tree 12in\n8,510.5,305.25,12.4,MH.STORM\n";

// n numbered points, far more text when exported or saved than the run
// prints.
std::string many_points(int n) {
    std::string lines;
    for (int k = 1; k <= n; ++k) lines += std::to_string(k) + ",1000.5,2000.25,10.125,P\n";
    return lines;
}

// Every numbered import below reads the file with kvimprtz1 in the comma
// form unless its script says otherwise.
std::string import_of(const std::string& file, const std::string& form = "1") {
    return "kvimprtz1\n" + file + "\n" + form + "\n";
}

// Exports everything to name as PNEZD in the comma form.
std::string export_to(const std::string& name) { return "(kvexprtz1)\nALL\n\n" + name + "\n1\n"; }

// A drawing that defines block NODE, with entities as its model space.
std::string node_drawing(const std::string& entities, const std::string& header = "") {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n" + header +
           "  0\nENDSEC\n  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nNODE\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n"
           "  0\nCIRCLE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nENTITIES\n" +
           entities + "  0\nENDSEC\n  0\nEOF\n";
}
// Entities of it, each of four to eighteen lines.
const std::string node_insert = "  0\nINSERT\n  8\n0\n 66\n1\n  2\nNODE\n 10\n1\n 20\n2\n 30\n0\n";
const std::string node_attrib = "  0\nATTRIB\n  8\n0\n 10\n1\n 20\n2\n 30\n0\n 40\n1\n  1\nV\n  2\nT\n 70\n0\n";
const std::string plain_line = "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n0\n";
std::string circle_with_handle(const std::string& handle) {
    return "  0\nCIRCLE\n  5\n" + handle + "\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n";
}
// A symbol drawing whose polyline lacks its SEQEND.
const std::string open_polyline_symbol =
    "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\n0\n 66\n1\n  0\nVERTEX\n  8\n0\n 10\n0\n 20\n0\n"
    "  0\nVERTEX\n  8\n0\n 10\n1\n 20\n1\n  0\nENDSEC\n  0\nEOF\n";

// Cases leave the fields after the last one they need at their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const Case cases[] = {
    // --- point files
    {"HeaderLine", 0, {text("p.asc", "PNT,N,E,Z,DESC\n" + good_lines)}, import_of("p.asc"),
     {"Line 1 of p.asc does not fit the layout and is skipped.", "Done!"}, {"Line 2"}, {{"KVNODE", 2}, {"TREE", 1}}},
    {"DecimalCommasInSpaceForm", 0, {text("p.asc", "7 500,25 300,5 12,1 TREE\n8 1 2 3 MH\n")}, import_of("p.asc", "2"),
     {"Line 1 of p.asc does not fit the layout and is skipped."}, {}, {{"KVNODE", 1}, {"MH", 1}}},
    {"TabsAsSeparators", 0, {text("p.asc", "7\t500\t300\t12.25\ttree\n8\t1\t2\t3\tmh\n")}, import_of("p.asc", "2"),
     {"Done!"}, {"does not fit"}, {{"KVNODE", 2}, {"TREE", 1}, {"MH", 1}}},
    {"TabsAfterCommas", 0, {text("p.asc", "7,\t500,\t300,\t12.25,tree\n")}, import_of("p.asc"), {"Done!"},
     {"does not fit"}, {{"KVNODE", 1}, {"TREE", 1}}},
    {"CarriageReturnOnlyLineEnds", 0, {text("p.asc", "7,500,300,12,TREE\r8,510,305,12,MH\r9,1,2,3,FH\r")},
     import_of("p.asc") + export_to("back.asc"), {"Done!"}, {"does not fit"},
     {{"KVNODE", 3}, {"TREE", 1}, {"MH", 1}, {"FH", 1}},
     {{"back.asc", "7,500.000000,300.000000,12.000000,TREE\n8,510.000000,305.000000,12.000000,MH\n"
                   "9,1.000000,2.000000,3.000000,FH\n"}}},
    {"CarriageReturnLineFeed", 0, {text("p.asc", "7,500,300,12,TREE\r\n\r\n8,510,305,12,MH\r\n")}, import_of("p.asc"),
     {"Done!"}, {"does not fit"}, {{"KVNODE", 2}, {"TREE", 1}, {"MH", 1}}},
    {"NulBytes", 0, {text("p.asc", bytes("7,500,300,12,TR\0EE\n8,1,2,3,MH\n\0\0\0\n"))}, import_of("p.asc"),
     {"Line 1 of p.asc does not fit the layout and is skipped.",
      "Line 3 of p.asc does not fit the layout and is skipped."},
     {}, {{"KVNODE", 1}, {"MH", 1}, {"TREE", 0}}},
    {"Utf8Description", 0, {text("p.asc", "7,1,2,3,baum \xc3\xa4\xc3\xb6 gro\xc3\x9f\n")},
     import_of("p.asc") + export_to("back.asc"), {"Done!"}, {}, {{"KVNODE", 1}},
     {{"back.asc", "7,1.000000,2.000000,3.000000,BAUM \xc3\xa4\xc3\xb6 GRO\xc3\x9f\n"}}},
    {"MegabyteLine", 0, {text("p.asc", "7,1,2,3,TREE" + std::string(1 << 20, 'X') + "\n8,4,5,6,MH\n")},
     import_of("p.asc") + export_to("back.asc"),
     {"Done!", "\n1 description longer than 32 characters was written empty."}, {},
     {{"KVNODE", 2}, {"MH", 1}, {"TREE", 0}},
     // A description longer than 32 characters is exported empty, never cut, and the user told.
     {{"back.asc", "7,1.000000,2.000000,3.000000,\n8,4.000000,5.000000,6.000000,MH\n"}}},
    {"DescriptionBeyondLongestLine", 6,
     {text_with_filler("p.asc", "7,1,2,3,TREE\n8,1,2,3,", std::size_t{16} << 20, "\n9,4,5,6,MH\n")},
     import_of("p.asc"),
     {"Cannot insert KVNODE: the value of its attribute DESC is longer than 16 MB, which no DXF line is. Nothing was "
      "inserted.",
      "Line 2 of p.asc: the point node could not be placed. Command Terminates."},
     {}, {{"KVNODE", 1}, {"TREE", 1}}},
    {"FortyCharacterCode", 0, {text("p.asc", "7,1,2,3," + repeat("TREE", 10) + "\n8,1,2,3,TREE\n"),
                            text(library, repeat("TREE", 10) + "\nTREE\n")},
     import_of("p.asc"), {"is longer than 32 characters and is ignored.", "Done!"}, {},
     {{"KVNODE", 2}, {"TREE", 1}}},
    {"NumbersBeyond32Bits", 0,
     {text("p.asc", "4294967296,1,2,3,A\n-2147483649,1,2,3,B\n2147483647,1,2,3,C\n-2147483648,1,2,3,D\n")},
     import_of("p.asc") + "(getnum)\n",
     {"Line 1 of p.asc does not fit", "Line 2 of p.asc does not fit",
      "No free point number: the drawing holds point number 2147483647."},
     {"Line 3", "Line 4"}, {{"KVNODE", 2}}},
    {"CoordinatesBeyondDoubles", 0, {text("p.asc", "7,1e400,2,3,A\n8,nan,2,3,B\n9,inf,1,1,C\n10,1e-400,2,3,D\n")},
     import_of("p.asc"),
     {"Line 1 of p.asc does not fit", "Line 2 of p.asc does not fit", "Line 3 of p.asc does not fit"},
     {"Line 4"}, {{"KVNODE", 1}}},
    {"NumbersReadInPart", 0, {text("p.asc", "2,1e1,2E1,0x10,B\n3,1,2,12.5TREE\n4,1,2,3,TREE\n\x1a")},
     import_of("p.asc"),
     {"Line 1 of p.asc does not fit the layout and is skipped.",
      "Line 2 of p.asc does not fit the layout and is skipped.", "Done!"},
     {"Line 3", "Line 4"}, {{"KVNODE", 1}, {"TREE", 1}}},
    {"EmptyFile", 0, {text("p.asc", "")}, import_of("p.asc") + "(getvar \"CMDECHO\")\n", {"Done!", "\n1\n"}, {},
     {{"KVNODE", 0}}},
    {"OnlyWhiteSpace", 0, {text("p.asc", "\n \t\r\n\n  ")}, import_of("p.asc"), {"Done!"}, {"does not fit"},
     {{"KVNODE", 0}}},
    {"DirectoryAsPointFile", 6, {directory("p.asc")}, import_of("p.asc") + "(getvar \"CMDECHO\")\n",
     {"Can't read point file p.asc. Command Terminates.", "\n1\n"}, {"Done!"}, {{"KVNODE", 0}}},
    {"VanishedPointFile", 6, {link("p.asc", "gone.asc")}, "kvimprtz1\np.asc\n(getvar \"CMDECHO\")\n",
     {"Can't open point file. Command Terminates.", "\n1\n"}, {"Done!"}, {{"KVNODE", 0}}},
    // A pipe with no writer held the module's thread in its open, past any
    // signal; a device such as /dev/zero never ends.
    {"PipeAsPointFile", 6, {pipe_file("p.asc")}, import_of("p.asc") + "(getnum)\n",
     {"Point file p.asc is a pipe or a device, not a file.", "Can't open point file. Command Terminates.",
      "(getnum)\n1\n"},
     {"Done!"}, {{"KVNODE", 0}}},
    {"DeviceAsPointFile", 6, {}, import_of("/dev/zero"),
     {"Point file /dev/zero is a pipe or a device, not a file.", "Can't open point file. Command Terminates."},
     {"Done!"}, {{"KVNODE", 0}}},
    {"MissingPointFile", 6, {}, "kvimprtxyz\nnone.asc\n", {"Can't open point file. Aborting command."}, {},
     {{"KVNODE", 0}}},
    {"UnreadablePointFile", 6, {}, import_of("/proc/self/mem"),
     {"Can't read point file /proc/self/mem. Command Terminates."}, {"Done!"}, {{"KVNODE", 0}}},
    {"BinaryJunk", 0, {text("p.asc", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\xfd,1,2,3\n"))},
     import_of("p.asc"), {"does not fit the layout and is skipped.", "Done!"}, {}, {{"KVNODE", 0}}},
    {"OtherFormChosen", 0, {text("p.asc", "7 500 300 12 TREE\n8 1 2 3 MH\n")}, import_of("p.asc", "1"),
     {"Line 1 of p.asc does not fit", "Line 2 of p.asc does not fit"}, {}, {{"KVNODE", 0}}},
    {"LineCutShort", 0, {text("p.asc", "7,500,300\n8,1,2,3,MH\n9,")}, import_of("p.asc"),
     {"Line 1 of p.asc does not fit", "Line 3 of p.asc does not fit"}, {"Line 2"}, {{"KVNODE", 1}}},
    {"BlankBeforeComma", 0, {text("p.asc", "7 ,500,300,12,TREE\n")}, import_of("p.asc"),
     {"Line 1 of p.asc does not fit"}, {}, {{"KVNODE", 0}}},
    {"ManyBadLines", 0, {text("p.asc", repeat("bad\n", 25) + "7,1,2,3,TREE\n")}, import_of("p.asc"),
     {"Line 20 of p.asc does not fit", "25 lines"}, {"Line 21 of"}, {{"KVNODE", 1}}},
    {"XyzWithMoreAfterElevation", 0, {text("p.xyz", "1,2,3,TREE\n4,5,6\n")}, "kvimprtxyz\np.xyz\n1\n",
     {"Line 1 of p.xyz does not fit"}, {"Line 2"}, {{"KVNODE", 1}, {"2DNODE", 1}}},
    {"Utf8ByteOrderMark", 0, {text("p.asc", "\xEF\xBB\xBF" + good_lines)}, import_of("p.asc"), {"Done!"},
     {"does not fit"}, {{"KVNODE", 2}, {"TREE", 1}}},
    {"Utf16File", 6, {text("p.asc", "\xFF\xFE" + utf16le(good_lines))}, import_of("p.asc"),
     {"Point file p.asc is UTF-16 (little-endian) text, which cannot be read: save it as ANSI or UTF-8 text. "
      "Command Terminates."},
     {"does not fit", "Done!"}, {{"KVNODE", 0}}},
    {"Utf16FileWithoutMark", 6, {text("p.xyz", utf16le("1,2,3\n4,5,6\n"))}, "kvimprtxyz\np.xyz\n1\n",
     {"Point file p.xyz is UTF-16 (little-endian) text"}, {"does not fit"}, {{"KVNODE", 0}}},
    {"NumberedFileAsXyz", 0, {text("p.asc", good_lines)}, "kvimprtxyz\np.asc\n1\n",
     {"Line 1 of p.asc does not fit", "Line 2 of p.asc does not fit"}, {}, {{"KVNODE", 0}}},
    // --- description libraries
    {"LibraryMissing", 6, {absent(library)}, "SETVAR CMDECHO 0\n" + import_of("points/pnezd_comma.asc") + "(getvar \"CMDECHO\")\n",
     {"Can't open description file. Command Terminates.", "\n0\n"}, {"Done!"}, {{"KVNODE", 0}}},
    {"LibraryIsDirectory", 6, {directory(library)}, import_of("points/pnezd_comma.asc"),
     {"Can't open description file. Command Terminates."}, {"Done!"}, {{"KVNODE", 0}}},
    {"PipeAsLibrary", 6, {pipe_file(library)}, import_of("points/pnezd_comma.asc"),
     {"Description file drive_c/vurovi/dwglib/kvdestd.lbr is a pipe or a device, not a file.",
      "Can't open description file. Command Terminates."},
     {"Done!"}, {{"KVNODE", 0}}},
    {"LibraryEmpty", 0, {text(library, "")}, import_of("points/pnezd_comma.asc"), {"Done!"}, {},
     {{"KVNODE", 6}, {"TREE", 0}, {"MH", 0}}},
    {"LibraryCrLfTabsAndLowerCase", 0,
     {text(library, "\r\n\tTREE\r\nmh\t\tFH\r\n"), text("p.asc", "1,1,1,1,TREE\n2,2,2,2,MH\n3,3,3,3,FH\n")},
     import_of("p.asc"),
     {"Done!"}, {}, {{"KVNODE", 3}, {"TREE", 1}, {"MH", 0}, {"FH", 1}}},
    {"LibraryOfManyLongWords", 0, {text(library, "TREE\n" + repeat(std::string(40, 'W') + "\n", 200000))},
     import_of("points/pnezd_comma.asc"),
     {"is longer than 32 characters and is ignored.",
      "200000 description library words were longer than 32 characters and were ignored.", "Done!"},
     {}, {{"KVNODE", 6}, {"TREE", 1}}},
    {"LibraryBinaryJunk", 0, {text(library, bytes("TREE\0\xff\xfe MH"))}, import_of("points/pnezd_comma.asc"),
     {"Done!"}, {}, {{"KVNODE", 6}, {"TREE", 0}, {"MH", 1}}},
    // --- exports and listings
    {"ExportToFullDisk", 6, {link("full.asc", "/dev/full"), text("old.asc", "old\n")},
     import_of("points/pnezd_comma.asc") + export_to("full.asc"),
     {"; error: Unable to write file full.asc: No space left on device"}, {}, {{"KVNODE", 6}}, {{"old.asc", "old\n"}}},
    {"ListingToFullDisk", 6, {link("drive_c/nodelist.txt", "/dev/full")},
     import_of("points/pnezd_comma.asc") + "(listnode)\nALL\n\n",
     {"; error: Unable to write file drive_c/nodelist.txt: No space left on device"}, {}, {{"KVNODE", 6}}},
    {"ExportToDirectory", 6, {directory("out.asc")}, import_of("points/pnezd_comma.asc") + export_to("out.asc"),
     {"; error: Unable to open file out.asc for writing: Is a directory"}, {}, {{"KVNODE", 6}},
     {{"out.asc", "<directory>"}}},
    {"ExportIntoMissingFolder", 6, {}, import_of("points/pnezd_comma.asc") + export_to("nowhere/out.asc"),
     {"; error: Unable to open file nowhere/out.asc for writing: No such file or directory"}, {}, {},
     {{"nowhere/out.asc", "<absent>"}}},
    {"ListingOverDirectory", 6, {directory("drive_c/nodelist.txt")},
     import_of("points/pnezd_comma.asc") + "(listnode2)\nALL\n\n",
     {"Unable to open file drive_c/nodelist.txt for writing: Is a directory"}, {}, {},
     {{"drive_c/nodelist.txt", "<directory>"}}},
    {"ExportOfNothing", 6, {text("old.asc", "old\n")}, export_to("old.asc"),
     {"There are no points in the drawing!"}, {"Name of file to create"}, {}, {{"old.asc", "old\n"}}},
    {"DescriptionWithLineEnds", 0, {},
     "INSERT\nKVNODE\n1,2,0\n\n\n7\n1.00\nA\rB\n" + export_to("e.asc") + "(listnode)\nALL\n\n",
     {"1 description held a line end, written as a blank."}, {}, {{"KVNODE", 1}},
     {{"e.asc", "7,2.000000,1.000000,0.000000,A B\n"},
      {"drive_c/nodelist.txt", "\n  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION"
                               "\n  ----      --------      -------       ---------     -----------"
                               "\n      7      2.000000      1.000000      0.000000    A B"}}},
    {"ListingOfAnElevationBeyondAnySurvey", 0, {}, "INSERT\nKVNODE\n1,2,1e300\n\n\n7\n1e300\nA\n(listnode)\nALL\n\n",
     {}, {"error"}, {{"KVNODE", 1}},
     {{"drive_c/nodelist.txt", "\n  NO.       NORTHING      EASTING       ELEVATION     DESCRIPTION"
                               "\n  ----      --------      -------       ---------     -----------"
                               "\n      7      2.000000      1.000000 1.000000e+300    A"}}},
    {"ExportOverReadOnlyFile", 6, {read_only("p.asc", "old\n")}, import_of("points/pnezd_comma.asc") + export_to("p.asc"),
     {"; error: Unable to open file p.asc for writing: Permission denied"}, {}, {{"KVNODE", 6}},
     {{"p.asc", "old\n"}}, "", 0, false, true},
    {"ExportIntoLockedFolder", 6,
     {text("p.asc", "7,1,2,3,TREE\n"), directory("out"), text("out/old.asc", "old\n"), locked_folder("out")},
     import_of("p.asc") + export_to("out/old.asc") + export_to("out/new.asc"),
     {"; error: Unable to open file out/new.asc for writing: Permission denied"}, {}, {{"KVNODE", 1}},
     {{"out/old.asc", "7,1.000000,2.000000,3.000000,TREE\n"}, {"out/new.asc", "<absent>"}}, "", 0, false, true},
    {"ExportOverHardLinkedFile", 0, {text("p.asc", "7,1,2,3,TREE\n"), text("e.asc", "old\n"), hard_link("f.asc", "e.asc")},
     import_of("p.asc") + export_to("e.asc"), {}, {"error"}, {{"KVNODE", 1}},
     {{"e.asc", "7,1.000000,2.000000,3.000000,TREE\n"}, {"f.asc", "7,1.000000,2.000000,3.000000,TREE\n"}}},
    // The rename over another user's file in a sticky folder was refused
    // ("Operation not permitted"), where a plain write works.
    {"ExportOverOthersFileInStickyFolder", 0,
     {text("p.asc", "7,1,2,3,TREE\n"), sticky_folder("shared"), others_text("shared/e.asc", "old\n")},
     import_of("p.asc") + export_to("shared/e.asc"), {}, {"error"}, {{"KVNODE", 1}},
     {{"shared/e.asc", "7,1.000000,2.000000,3.000000,TREE\n"}}, "", 0, false, true},
    {"SaveOverOthersFileInStickyFolder", 0, {sticky_folder("shared"), others_text("shared/t.dxf", "old\n")},
     "SAVE shared/t.dxf\n", {"Saved shared/t.dxf"}, {"Cannot save"}, {}, {}, "", 0, false, true},
    // Written in place, the file was cut short by the limit: the old
    // content was lost from both names.
    {"ExportInPlaceBeyondFileSizeLimit", 7,
     {text("p.asc", many_points(2000)), text("e.asc", "old\n"), hard_link("f.asc", "e.asc")},
     import_of("p.asc") + export_to("e.asc") + "(getnum)\n",
     {"; error: Unable to write file e.asc: File too large", "(getnum)\n2001\n"}, {}, {},
     {{"e.asc", "old\n"}, {"f.asc", "old\n"}}, "", 16384},
    {"ExportBeyondFileSizeLimit", 7, {text("p.asc", many_points(2000)), text("old.asc", "old\n")},
     import_of("p.asc") + export_to("old.asc") + "(getnum)\n",
     {"; error: Unable to write file old.asc: File too large", "(getnum)\n2001\n"}, {}, {},
     {{"old.asc", "old\n"}}, "", 16384},
    // --- saves
    {"SaveOverReadOnlyDrawing", 6, {read_only("t.dxf", "old\n")}, "SAVE t.dxf\n",
     {"Cannot save t.dxf: cannot open t.dxf: Permission denied"}, {}, {}, {{"t.dxf", "old\n"}}, "", 0, false, true},
    {"SaveBeyondFileSizeLimit", 7, {text("p.asc", many_points(2000)), text("t.dxf", "old\n")},
     import_of("p.asc") + "SAVE t.dxf\n(getnum)\n",
     {"Cannot save t.dxf: cannot write", "t.dxf: File too large", "(getnum)\n2001\n",
      "tavrin-host: cannot write", "saved.dxf: File too large"},
     {}, {}, {{"t.dxf", "old\n"}}, "", 16384},
    {"SaveWithOutputClosed", 0, {}, import_of("points/pnezd_comma.asc"), {}, {}, {{"KVNODE", 6}, {"TREE", 1}}, {}, "", 0,
     true},
    // --- lines at "Command:" that the host cannot run, with CR LF line ends
    {"ScriptLinesTheHostCannotRun", 6, {},
     "(getcrd\r\n(setvar \"NOSUCH\" 1)\r\nFROB\r\n(getnum) extra\r\nSETVAR LTSCALE abc\r\n" +
         std::string(100000, '(') + "\r\n(getnum)\r\n",
     {"; error: missing )", "; error: Unknown variable name.", "Unknown command \"FROB\".", "; error: text after )",
      "Invalid value for LTSCALE: abc", "; error: nested lists are not read here", "(getnum)\n1\n"},
     {}, {{"KVNODE", 0}}},
    // --- drawings
    {"DrawingOfLaterVersion", 3,
     {text("d.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1014\n  0\nENDSEC\n  0\nEOF\n")}, "",
     {"d.dxf: DXF version AC1014 (R14) is not one this host reads"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"LaterDrawingWithoutModelSpace", 3, {text("d.dxf", later_drawing(later_line("30", "1F"), "PEG"))}, "",
     {"d.dxf line 47: block *Model_Space has no entry in the BLOCK_RECORD table"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"LaterEntityOwnedByNothing", 0, {text("d.dxf", later_drawing(later_line("30", "99")))}, "",
     {"d.dxf line 87: the LINE here names owner 99, which is not the record of the space it stands in; it is given "
      "1F"},
     {}, {}, {}, "d.dxf"},
    {"LaterPointerToNothing", 0,
     {text("d.dxf", later_drawing("  0\nLEADER\n  5\n30\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbLeader\n"
                                  "340\n99\n"))},
     "", {"d.dxf line 87: the LEADER here: its 340 points at \"99\", which is nothing the drawing holds; it is made 0"},
     {}, {}, {}, "d.dxf"},
    {"LaterReactorToNothing", 0, {text("d.dxf", later_drawing(later_line("30\n102\n{ACAD_REACTORS\n330\n99\n102\n}", "1F")))},
     "", {"d.dxf line 87: the LINE here: its reactor \"99\" is nothing the drawing holds; it is left out"}, {}, {}, {},
     "d.dxf"},
    {"LaterExtensionDictionaryToNothing", 0,
     {text("d.dxf", later_drawing(later_line("30\n102\n{ACAD_XDICTIONARY\n360\n99\n102\n}", "1F")))}, "",
     {"d.dxf line 87: the LINE here: its extension dictionary \"99\" is nothing the drawing holds; it is left out"},
     {}, {}, {}, "d.dxf"},
    {"LaterObjectOwnedByNothing", 0,
     {text("d.dxf", later_objects(later_line("30", "1F"), "  0\nXRECORD\n  5\n3A\n330\n99\n100\nAcDbXrecord\n"))}, "",
     {"d.dxf line 127: the XRECORD here names owner \"99\", which is nothing the drawing holds; it is given C, the root "
      "dictionary"},
     {}, {}, {}, "d.dxf"},
    {"LaterDictionaryEntryToNothing", 0,
     {text("d.dxf", renamed(later_objects(later_line("30", "1F"), ""), "281\n1\n", "281\n1\n  3\nGONE\n350\n99\n"))},
     "",
     {"d.dxf line 117: the DICTIONARY here: its entry \"GONE\" points at \"99\", which is nothing the drawing holds; "
      "it is left out"},
     {}, {}, {}, "d.dxf"},
    {"LaterObjectRepeatingAHandle", 3,
     {text("d.dxf", renamed_end(later_drawing(later_line("30", "1F")),
                                "  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\n30\n330\n0\n100\nAcDbDictionary\n"
                                "  0\nENDSEC\n  0\nEOF\n"))},
     "", {"d.dxf line 117: handle 30 of this DICTIONARY is held by an entry or entity before"}, {"tavrin loaded."}, {},
     {}, "d.dxf"},
    {"BinaryDrawing", 3, {text("d.dxf", bytes("Binary DXF\r\n\x1a\0junk"))}, "",
     {"d.dxf: a binary DXF file"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"DrawingWithBadNumber", 3,
     {text("d.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\nabc\n 20\n1\n  0\nENDSEC\n  0\nEOF\n")},
     "", {"d.dxf line 10: the value of group 10 \"abc\" is not a number"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    // Texts the file's encoding does not account for are kept, with a note.
    {"DrawingOfUnknownCodePage", 0,
     {text("d.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$DWGCODEPAGE\n  3\nANSI_9999\n  0\nENDSEC\n" +
                        drawing_of("ENTITIES", "  0\nTEXT\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n  1\nGr\xF6\xDF" "e\n"))},
     "", {"d.dxf line 6: code page ANSI_9999 is not one this host knows: its texts are read as ANSI_1252, and saved back so"},
     {}, {}, {}, "d.dxf"},
    {"DrawingBytesTheCodePageLacks", 0,
     {text("d.dxf", drawing_of("ENTITIES", "  0\nTEXT\n  8\n0\n 10\n0\n 20\n0\n 40\n1\n  1\nmark \x81\x8D\n"))}, "",
     {"d.dxf line 16: a text holds bytes that code page ANSI_1252 does not define; they are kept as they came and saved "
      "back so"},
     {}, {}, {}, "d.dxf"},
    {"LaterDrawingNotUtf8", 0,
     {text("d.dxf", later_drawing("  0\nTEXT\n  5\n30\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbText\n 10\n0\n 20\n0\n"
                                  " 30\n0\n 40\n1\n  1\nGr\xF6\xDF" "e\n"))},
     "", {"d.dxf line 108: a text holds bytes that are not UTF-8; they are kept as they came and saved back so"}, {}, {},
     {}, "d.dxf"},
    {"TruncatedDrawing", 3, {text("d.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n")}, "",
     {"d.dxf line", "the file ends before EOF"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"EmptyDrawing", 3, {text("d.dxf", "")}, "", {"d.dxf: the file is empty"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"DirectoryAsDrawing", 3, {directory("d.dxf")}, "", {"cannot read d.dxf: Is a directory"}, {"tavrin loaded."},
     {}, {}, "d.dxf"},
    {"TextAsDrawing", 3, {text("d.dxf", "garbage\nmore\n")}, "", {"d.dxf line 1: group code \"garbage\" is not a number"},
     {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"BadSymbolDrawing", 6, {text("drive_c/vurovi/dwglib/TREE.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n")},
     import_of("points/pnezd_comma.asc"), {"TREE.dxf", "Done!"}, {}, {{"KVNODE", 6}, {"TREE", 0}, {"MH", 1}}},
    {"SelfInsertingBlock", 3,
     {text("d.dxf", drawing_of("BLOCKS", "  0\nBLOCK\n  2\nA\n" + repeat("  0\nINSERT\n  2\nA\n 10\n1\n 20\n1\n", 4) +
                                             "  0\nENDBLK\n"))},
     "", {"d.dxf line 9: block A inserts itself"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"NotANumberInDrawing", 3,
     {text("d.dxf", drawing_of("ENTITIES", "  0\nPOINT\n  8\n0\n 10\nnan\n 20\n1\n"))}, "",
     {"d.dxf line 10: the value of group 10 \"nan\" is not a finite number"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"LtscaleZeroInDrawing", 3, {text("d.dxf", drawing_of("HEADER", "  9\n$LTSCALE\n 40\n0\n"))}, "",
     {"d.dxf line 8: $LTSCALE 0 is not a scale: it must be above 0"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"ZeroDeviceAsDrawing", 3, {}, "", {"/dev/zero line 1: the line is longer than 16 MB, which no DXF line is"},
     {"tavrin loaded."}, {}, {}, "/dev/zero"},
    {"DeeplyNestedSymbol", 0, {text(tree_symbol_file, nested_symbol(30000))}, import_of("points/pnezd_comma.asc"),
     {"Done!"}, {"TREE.dxf"}, {{"KVNODE", 6}, {"TREE", 1}, {"MH", 1}}},
    {"LoopedSymbol", 6, {text(tree_symbol_file, nested_symbol(3, true))}, import_of("points/pnezd_comma.asc"),
     {"TREE.dxf line 109: block C3 inserts block C0, which inserts C3 in turn (C0 -> C1 -> C2 -> C3 -> C0)", "Done!"},
     {}, {{"KVNODE", 6}, {"TREE", 0}, {"MH", 1}}},
    // --- memory running out, in 96 MB of address space
    {"DrawingBeyondMemoryLimit", 3, {text("d.dxf", drawing_of("ENTITIES", points_dxf(400000)))}, "",
     {"d.dxf: out of memory; the drawing is too large to open with the memory at hand"}, {"tavrin loaded."}, {}, {},
     "d.dxf", 0, false, false, 96u << 20},
    // The memory may run out in the placement or in the attaching of the
    // marker's extended data, as the host's memory use shifts: either ends
    // the import with its line.
    {"ImportBeyondMemoryLimit", 6, {text("p.asc", many_points(200000))}, import_of("p.asc") + "(getcrd)\n(getnum)\n",
     {"Out of memory: the host call was not carried out.", " of p.asc: the ", ". Command Terminates.",
      "Drawing saved to saved.dxf"},
     {"terminate", "bad_alloc"}, {}, {}, "", 0, false, false, 96u << 20},
    {"PlacementBeyondLargestCoordinate", 6,
     {text("p.asc", "7,1,2,3,MH\n8,1.7976931348623157e308,1,2,TREE\n9,4,5,6,MH\n")},
     "SETVAR LTSCALE 1e299\n" + import_of("p.asc"),
     {"Cannot insert KVNODE: its attribute PNTNO would lie beyond the largest coordinate. Nothing was inserted.",
      "Line 2 of p.asc: the point node could not be placed."},
     {}, {{"KVNODE", 1}, {"MH", 1}, {"TREE", 0}}},
    {"BadSymbolDrawingAtManyPoints", 6,
     {text("drive_c/vurovi/dwglib/TREE.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n"),
      text("p.asc", repeat("7,1,2,3,TREE\n", 40))},
     import_of("p.asc"),
     {"Block \"TREE\" could not be defined: drive_c/vurovi/dwglib/TREE.dxf line 6: the file ends before EOF (truncated?)",
      "Block \"TREE\" could not be defined from drive_c/vurovi/dwglib/TREE.dxf (refused): 40 inserts of it not made."},
     {}, {{"KVNODE", 40}, {"TREE", 0}}},
    {"PipeAsSymbolDrawing", 6, {pipe_file(tree_symbol_file)}, import_of("points/pnezd_comma.asc"),
     {"cannot open drive_c/vurovi/dwglib/TREE.dxf: a pipe or a device, not a file", "Done!"},
     {}, {{"KVNODE", 6}, {"TREE", 0}, {"MH", 1}}},
    {"MissingSymbolDrawingAtManyPoints", 6, {text(library, "ZZ\n"), text("p.asc", repeat("7,1,2,3,ZZ\n", 40))},
     import_of("p.asc"),
     {"Block \"ZZ\" not found: cannot open drive_c/vurovi/dwglib/ZZ.dxf: No such file or directory",
      "Block \"ZZ\" could not be defined from drive_c/vurovi/dwglib/ZZ.dxf (not found): 40 inserts of it not made."},
     {}, {{"KVNODE", 40}, {"ZZ", 0}}},
    {"SymbolDrawingMended", 0, {text("drive_c/vurovi/dwglib/TREE.dxf", open_polyline_symbol)},
     import_of("points/pnezd_comma.asc"),
     {"drive_c/vurovi/dwglib/TREE.dxf line 27: the POLYLINE of line 5 has no SEQEND before the end of its section or "
      "block; one is added", "Done!"},
     {"not found"}, {{"KVNODE", 6}, {"TREE", 1}}},
    {"DrawingInsertWithoutSeqend", 0, {text("d.dxf", node_drawing(node_insert + plain_line))}, "",
     {"d.dxf line 65: the INSERT with attributes of line 51 has no SEQEND before the LINE here; one is added"},
     {}, {{"NODE", 1}}, {}, "d.dxf"},
    {"DrawingAttributesNotClosed", 0, {text("d.dxf", node_drawing(node_insert + node_attrib + node_insert + node_attrib))},
     "",
     {"d.dxf line 83: the INSERT with attributes of line 51 has no SEQEND before the INSERT here; one is added",
      "d.dxf line 115: the INSERT with attributes of line 83 has no SEQEND before the end of its section or block; "
      "one is added"},
     {}, {{"NODE", 2}}, {}, "d.dxf"},
    {"DrawingRepeatedHandle", 0, {text("d.dxf", node_drawing(circle_with_handle("7A") + circle_with_handle("7a")))}, "",
     {"d.dxf line 65: handle 7a is held by an entity before; this one is given handle 7B"}, {}, {}, {}, "d.dxf"},
    {"DrawingBadHandles", 0,
     {text("d.dxf", node_drawing(circle_with_handle("0") + circle_with_handle("XYZ") + circle_with_handle("") +
                                 circle_with_handle("-1")))},
     "",
     {"d.dxf line 51: handle \"0\" is not a hexadecimal number above 0; this one is given handle",
      "d.dxf line 65: handle \"XYZ\" is not", "d.dxf line 79: handle \"\" is not", "d.dxf line 93: handle \"-1\" is not"},
     {}, {}, {}, "d.dxf"},
    {"DrawingManyRepairs", 0, {text("d.dxf", node_drawing(repeat(circle_with_handle("7A"), 31)))}, "",
     {"d.dxf line 331: handle 7A", "d.dxf: 30 faults were mended, the first 20 named above"}, {"d.dxf line 345"}, {},
     {}, "d.dxf"},
    {"DrawingStrayAttrib", 3, {text("d.dxf", node_drawing(plain_line + node_attrib))}, "",
     {"d.dxf line 67: an ATTRIB that follows no INSERT with attributes (66 1)"}, {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"DrawingLargestHandle", 3, {text("d.dxf", node_drawing(circle_with_handle("FFFFFFFFFFFFFFFF")))}, "",
     {"d.dxf line 51: handle FFFFFFFFFFFFFFFF is above FFFFFFFBFFFFFFFF and leaves no room for the handles of new "
      "entities"},
     {"tavrin loaded."}, {}, {}, "d.dxf"},
    {"DrawingLargestSeed", 3, {text("d.dxf", node_drawing(plain_line, "  9\n$HANDSEED\n  5\nFFFFFFFFFFFFFFFF\n"))}, "",
     {"d.dxf line 12: $HANDSEED FFFFFFFFFFFFFFFF leaves no room for the handles of new entities"},
     {"tavrin loaded."}, {}, {}, "d.dxf"},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
