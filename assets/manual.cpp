// Writes the manual as RTF (what help opens first), HTML (for a desktop
// with no RTF viewer) and plain text (for a plain window) from one source,
// so that the three never say different things.
//
// The source is a small part of Markdown, one block per line:
//   "# T" the title, "## S" a section, "### S" a subsection,
//   "- item" a list item, "| a | b |" a table row (the first one heads it),
//   any other line a paragraph (right after the title, its subtitle).
// Inside a line: **bold**, _italic_, `file`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the manual's source into a list of blocks, then renders that list three times, once per
// format. Parsing finishes, and the source is checked for read errors, before the first output is
// written, so a rejected source leaves earlier outputs untouched. The renderers share only the
// read-only blocks: each walks them by index, handing lists and tables to a helper that consumes a
// whole run of blocks, and supplies its own marks and escaping to one inline converter. They rely
// on what parsing guarantees: a title comes first, every block has a cell, and table rows have at
// least two. A failure prints one message and exits with status 1.
[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "mrv_manual: %s\n", what.c_str());
    exit(1);
}

enum class Kind { title, subtitle, section, subsection, paragraph, item, row };

struct Block {
    Kind kind;
    std::vector<std::string> cells;  // one for all but table rows
};

// Strips spaces only, since parsing refuses tabs before it trims anything. A string of nothing but
// spaces gives an empty one, which is how blank lines and blank table cells come out.
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Blank lines are dropped without leaving a block, so they neither end a list or table nor keep a
// subtitle from its title. Two lists with only blank lines between them therefore become one.
std::vector<Block> parse(std::istream& in) {
    std::vector<Block> blocks;
    std::string line;
    // The count goes up for blank lines too, so the number in a message matches the line in the
    // source.
    for (int number = 1; std::getline(in, line); ++number) {
        // Tabs are refused here, and so is a carriage return left in the line. With ASCII alone,
        // one byte is one column in the plain text, and the renderers need no character set
        // conversion.
        for (unsigned char c : line)
            if (c < 0x20 || c > 0x7E)
                fail("line " + std::to_string(number) + ": only printable ASCII, please");
        if (trim(line).empty()) continue;
        // Looks only at the very start of the untrimmed line, so an indented "- item" is a
        // paragraph. The space that ends each heading prefix keeps the levels apart: "### S" does
        // not start with "## ".
        auto starts = [&](const char* p) { return line.rfind(p, 0) == 0; };
        if (starts("### ")) {
            blocks.push_back({Kind::subsection, {trim(line.substr(4))}});
        } else if (starts("## ")) {
            blocks.push_back({Kind::section, {trim(line.substr(3))}});
        } else if (starts("# ")) {
            blocks.push_back({Kind::title, {trim(line.substr(2))}});
        } else if (starts("- ")) {
            blocks.push_back({Kind::item, {trim(line.substr(2))}});
        } else if (starts("|")) {
            Block row{Kind::row, {}};
            // The leading bar is cut off so that it makes no empty first cell, and the trailing
            // bar makes none because nothing follows it. "| a | b |" becomes " a | b |", which
            // splits into "a" and "b"; "| a |" gives one cell and is refused.
            std::stringstream cells(trim(line).substr(1));
            for (std::string cell; std::getline(cells, cell, '|');) row.cells.push_back(trim(cell));
            if (row.cells.size() < 2)
                fail("line " + std::to_string(number) + ": a table row needs two cells");
            blocks.push_back(row);
        } else {
            const bool subtitle = !blocks.empty() && blocks.back().kind == Kind::title;
            blocks.push_back({subtitle ? Kind::subtitle : Kind::paragraph, {trim(line)}});
        }
        const std::string& text = blocks.back().cells.back();
        for (const char* mark : {"**", "_", "`"}) {
            // An odd count means a mark was opened and never closed: "**a** _b" has two of "**"
            // but one "_", and fails. The search moves on by the mark's whole length, so "****"
            // counts as two marks, not three.
            size_t n = 0;
            for (size_t at = text.find(mark); at != std::string::npos;
                 at = text.find(mark, at + strlen(mark)))
                ++n;
            if (n % 2) fail("line " + std::to_string(number) + ": an unclosed " + mark);
        }
    }
    // The HTML page takes its head title from the first block without looking at its kind, so this
    // check must stay.
    if (blocks.empty() || blocks[0].kind != Kind::title) fail("the manual must start with its title");
    return blocks;
}

// Inline marks, each turned into a pair of strings by the writer: bold,
// italic, file name.
struct Marks {
    // In RTF the closing string is a bare brace, which ends whichever group was opened last, so
    // marks within a line have to nest.
    const char *bold_on, *bold_off, *italic_on, *italic_off, *file_on, *file_off;
};

// Each mark flips its flag, and the new value picks the opening or closing string. Inside a file
// name only the closing backtick counts, so stars and underscores there are printed as they stand.
// Only ordinary characters go through `escape`; the mark strings are output syntax and must not.
template <typename Escape>
std::string inline_text(const std::string& s, const Marks& m, Escape escape) {
    std::string out;
    bool bold = false, italic = false, file = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '`') {
            out += (file = !file) ? m.file_on : m.file_off;
        } else if (!file && s.compare(i, 2, "**") == 0) {
            out += (bold = !bold) ? m.bold_on : m.bold_off;
            // Skips the second star of the pair; the loop's own step passes the first.
            ++i;
        } else if (!file && s[i] == '_') {
            out += (italic = !italic) ? m.italic_on : m.italic_off;
        } else {
            out += escape(s[i]);
        }
    }
    return out;
}

// Blocks of the same kind in a row form one list or one table.
template <typename Each>
void in_runs(const std::vector<Block>& blocks, Kind kind, size_t& i, Each each) {
    const size_t first = i;
    while (i < blocks.size() && blocks[i].kind == kind) each(blocks[i], i - first), ++i;
    --i;
}

std::string rtf(const std::vector<Block>& blocks) {
    // The space after each control word ends it and is swallowed by the reader, so it does not
    // show in the text.
    const Marks m{"{\\b ", "}", "{\\i ", "}", "{\\f0 ", "}"};
    auto esc = [](char c) {
        return c == '\\' || c == '{' || c == '}' ? std::string("\\") + c : std::string(1, c);
    };
    auto text = [&](const std::string& s) { return inline_text(s, m, esc); };
    // Colours are numbered from 1 after the empty automatic entry, and the page's style sheet
    // repeats the same three in hexadecimal. Font sizes are in half points (fs24 is 12 points),
    // lengths in twentieths of a point (1440 is an inch).
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\n"
        "{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times New Roman;}}\n"
        "{\\colortbl;\\red30\\green52\\blue92;\\red140\\green80\\blue30;\\red232\\green236\\blue244;}\n"
        "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\n"
        "\\f1\\fs24\n";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const std::string& t = b.cells[0];
        switch (b.kind) {
            case Kind::title:
                // The braces keep the size, weight and colour to this one paragraph; after them
                // the font set in the preamble applies again.
                out += "{\\pard\\qc\\sb0\\sa240\\f0\\fs56\\b\\cf1 " + text(t) + "\\par}\n";
                break;
            case Kind::subtitle: out += "{\\pard\\qc\\sa480\\f0\\fs28 " + text(t) + "\\par}\n"; break;
            case Kind::section:
                out += "\n{\\pard\\keepn\\sb240\\sa120\\f0\\fs32\\b\\cf1 " + text(t) + "\\par}\n";
                break;
            case Kind::subsection:
                out += "\n{\\pard\\keepn\\sb240\\sa120\\f0\\fs28\\b\\cf2 " + text(t) + "\\par}\n";
                break;
            case Kind::paragraph: out += "{\\pard\\sa120 " + text(t) + "\\par}\n"; break;
            case Kind::item:
                in_runs(blocks, Kind::item, i, [&](const Block& item, size_t) {
                    out += "{\\pard\\fi-240\\li480\\sa60 \\bullet\\tab " + text(item.cells[0]) + "\\par}\n";
                });
                out += "{\\pard\\sa60\\par}\n";
                break;
            case Kind::row:
                in_runs(blocks, Kind::row, i, [&](const Block& row, size_t n) {
                    const char* cell =
                        n == 0 ? "\\clcbpat3\\clbrdrb\\brdrs\\brdrw15" : "\\clbrdrb\\brdrs\\brdrw5";
                    out += "\\trowd\\trgaph108\\trkeep";
                    // RTF wants each cell's right edge, not its width. The first column ends at
                    // 2600 and the others share 6000 equally: two cells end at 2600 and 8600,
                    // three at 2600, 5600 and 8600. The division relies on a row having at least
                    // two cells.
                    for (size_t c = 0; c < row.cells.size(); ++c)
                        out += std::string(cell) + "\\cellx" +
                               std::to_string(c == 0 ? 2600 : 2600 + 6000 * c / (row.cells.size() - 1));
                    out += "\n";
                    for (const std::string& c : row.cells)
                        out += "\\pard\\intbl" + std::string(n == 0 ? "\\keepn\\b " : " ") + text(c) +
                               (n == 0 ? "\\b0" : "") + "\\cell";
                    out += "\\row\n";
                });
                // Table cells are not wrapped in a group, so this resets the paragraph settings
                // and leaves the table with an empty paragraph.
                out += "\\pard\\sa120\\par\n";
                break;
        }
    }
    return out + "}\n";
}

std::string html(const std::vector<Block>& blocks) {
    const Marks m{"<b>", "</b>", "<i>", "</i>", "<code>", "</code>"};
    auto esc = [](char c) -> std::string {
        switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            case '"': return "&quot;";
            default: return std::string(1, c);
        }
    };
    auto text = [&](const std::string& s) { return inline_text(s, m, esc); };
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        text(blocks[0].cells[0]) +
        "</title>\n"
        "<style>\n"
        "body { max-width: 42em; margin: 2em auto; padding: 0 1em; font: 1.05em/1.5 serif; color: #1c2430; "
        "}\n"
        "h1, h2, h3 { font-family: sans-serif; color: #1e345c; }\n"
        "h1 { text-align: center; margin-bottom: 0; }\n"
        "h3 { color: #8c501e; }\n"
        ".subtitle { text-align: center; font-family: sans-serif; margin-top: 0.3em; }\n"
        "table { border-collapse: collapse; margin: 0.5em 0 1em; }\n"
        "th { background: #e8ecf4; text-align: left; }\n"
        "th, td { padding: 0.25em 0.8em; border-bottom: 1px solid #c8ccd4; vertical-align: top; }\n"
        "code { font-family: sans-serif; }\n"
        "</style>\n</head>\n<body>\n";
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const std::string& t = b.cells[0];
        switch (b.kind) {
            case Kind::title: out += "<h1>" + text(t) + "</h1>\n"; break;
            case Kind::subtitle: out += "<p class=\"subtitle\">" + text(t) + "</p>\n"; break;
            case Kind::section: out += "<h2>" + text(t) + "</h2>\n"; break;
            case Kind::subsection: out += "<h3>" + text(t) + "</h3>\n"; break;
            case Kind::paragraph: out += "<p>" + text(t) + "</p>\n"; break;
            case Kind::item:
                out += "<ul>\n";
                in_runs(blocks, Kind::item, i,
                        [&](const Block& item, size_t) { out += "<li>" + text(item.cells[0]) + "</li>\n"; });
                out += "</ul>\n";
                break;
            case Kind::row:
                out += "<table>\n";
                in_runs(blocks, Kind::row, i, [&](const Block& row, size_t n) {
                    const std::string cell = n == 0 ? "th" : "td";
                    out += "<tr>";
                    for (const std::string& c : row.cells)
                        out += "<" + cell + ">" + text(c) + "</" + cell + ">";
                    out += "</tr>\n";
                });
                out += "</table>\n";
                break;
        }
    }
    return out + "</body>\n</html>\n";
}

// Words wrapped at `width`, each line after the first indented by `hang`.
std::string wrap(const std::string& s, size_t width, const std::string& first, const std::string& hang) {
    std::string out, line = first;
    std::stringstream words(s);
    bool empty = true;
    for (std::string w; words >> w;) {
        if (!empty && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line = hang, empty = true;
        }
        line += (empty ? "" : " ") + w;
        empty = false;
    }
    return out + line + "\n";
}

std::string text(const std::vector<Block>& blocks) {
    const Marks m{"", "", "", "", "", ""};
    // Removes the marks, so sizes measured on its result are the columns the reader sees. Measure
    // or pad only text that has been through it.
    auto plain = [&](const std::string& s) {
        return inline_text(s, m, [](char c) { return std::string(1, c); });
    };
    const size_t width = 72;
    std::string out;
    auto centred = [&](const std::string& s) {
        // A text of 20 characters gets (72 - 20) / 2 = 26 spaces. The minimum keeps the unsigned
        // subtraction from wrapping round when the text is wider than the page.
        return std::string((width - std::min(width, s.size())) / 2, ' ') + s + "\n";
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const std::string t = plain(b.cells[0]);
        switch (b.kind) {
            case Kind::title: out += centred(t) + centred(std::string(t.size(), '=')); break;
            case Kind::subtitle: out += centred(t); break;
            case Kind::section: out += "\n\n" + t + "\n" + std::string(t.size(), '-') + "\n"; break;
            case Kind::subsection: out += "\n" + t + "\n" + std::string(t.size(), '.') + "\n"; break;
            case Kind::paragraph: out += "\n" + wrap(t, width, "", ""); break;
            case Kind::item:
                out += "\n";
                in_runs(blocks, Kind::item, i, [&](const Block& item, size_t) {
                    out += wrap(plain(item.cells[0]), width, "  - ", "    ");
                });
                break;
            case Kind::row: {
                // The first column as wide as its widest cell, the rest wrapped beside it.
                const size_t first = i;
                size_t key = 0;
                // This pass only measures, but it also moves `i` to the table's last row. That is
                // why `first` is saved beforehand and the loop below includes `i`.
                in_runs(blocks, Kind::row, i,
                        [&](const Block& row, size_t) { key = std::max(key, plain(row.cells[0]).size()); });
                out += "\n";
                for (size_t r = first; r <= i; ++r) {
                    const Block& row = blocks[r];
                    std::string rest;
                    // Plain text has just two columns, so further cells are joined: "b" and "c"
                    // become "b / c".
                    for (size_t c = 1; c < row.cells.size(); ++c)
                        rest += (c > 1 ? " / " : "") + plain(row.cells[c]);
                    // Two spaces before the key and at least three after it. With a widest key of
                    // 10, a key of 4 gets 9 spaces after it, so each row's text starts at column
                    // 15, and wrapped lines hang there too.
                    const std::string head =
                        "  " + plain(row.cells[0]) + std::string(key - plain(row.cells[0]).size() + 3, ' ');
                    out += wrap(rest, width, head, std::string(head.size(), ' '));
                    if (r == first) out += "  " + std::string(width - 2, '-') + "\n";
                }
                break;
            }
        }
    }
    return out;
}

void write(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
    // Closing flushes what is still buffered, so the state is tested only afterwards. The one test
    // covers a failed open, write or flush.
    f.close();
    if (!f) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: mrv_manual SOURCE OUTPUT_DIR");
    std::ifstream in(argv[1]);
    if (!in) fail(std::string("cannot read ") + argv[1]);
    const std::vector<Block> blocks = parse(in);
    // A read error ends the parsing loop just as the end of the file does, so without this a
    // manual cut short could be written out as complete.
    if (in.bad()) fail(std::string("cannot read ") + argv[1]);
    const std::string dir = argv[2];
    write(dir + "/manual.rtf", rtf(blocks));
    write(dir + "/manual.html", html(blocks));
    write(dir + "/manual.txt", text(blocks));
    return 0;
}
