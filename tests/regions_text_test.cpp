// The region table as CSV: what parse_csv accepts besides the CSV dump_csv writes (byte order
// mark, spaces, comments, CR LF), its messages for a wrong header, and the refusal of text given
// where a region file is expected.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/region_entries.h"
#include "tools/common/failure.h"
#include "tools/tables/load.h"
#include "tools/tables/text.h"

namespace {

// The UTF-8 byte order mark, accepted by parse_csv only at the very start of the text.
const std::string bom = "\xEF\xBB\xBF";
const std::string header = tools::csv_header;

// The message of the Failure f throws, or nothing when it throws none.
std::optional<std::string> failure_of(const std::function<void()>& f)
{
    // Only tools::Failure is caught; any other exception passes through and fails the test.
    try {
        f();
    } catch (const tools::Failure& failure) {
        return failure.what();
    }
    return std::nullopt;
}

// Runs of different lengths, flag bits beyond the effects, negative and extreme values, the
// last frame.
tools::Table sample_table()
{
    tools::Table table = test::every_effect_table();
    for (int f = 100; f < 200; f++) {
        // One entry repeated over frames 100 to 199, with flag bits beyond the effects and a size
        // larger than the 96 x 72 clip.
        table[f] = test::region(-5, 7, 864, 576, 1, 10, 0xfffffff1u);
    }
    // The 16-bit extremes, on the last entry of the table.
    table[9999] = test::region(-32768, 32767, 1, 1, 2, 3, REGION_ENABLE | REGION_BLUR);
    return table;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at each '\n' and drops any text after the last one, which is why it suits text ending
    // in a newline.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n")
{
    std::string text;
    for (const std::string& line : lines) {
        // `end` follows every line, including the last.
        text += line + end;
    }
    return text;
}

} // namespace

TEST(RegionsText, ParsesTheCsvWithItsVariations)
{
    const tools::Table want = sample_table();
    const std::vector<std::string> lines = lines_of(tools::dump_csv(want));
    ASSERT_EQ(lines.front(), header);
    // More than four lines, so the insertions at positions 2, 4 and 6 below fall inside the list.
    ASSERT_GT(lines.size(), 4u);
    const std::string spaced_header =
        " first , last,\tx\t, y ,width,  height ,cell,\t blur_level,flags \t";
    // lines with comments: before the header, between rows (after spaces or a tab), at the end.
    std::vector<std::string> commented = lines;
    commented.insert(commented.begin(), "# regions for the interview, by hand");
    commented.insert(commented.begin() + 2, "#first,last,x,y,width,height,cell,blur_level,flags");
    commented.insert(commented.begin() + 4, "   # the next row is frame 1");
    commented.insert(commented.begin() + 6, "\t#,,,,");
    commented.push_back("# end");
    std::vector<std::string> everything = commented;
    // Index 1 holds the header once the first comment is inserted at the front.
    everything[1] = spaced_header;
    // The blank line comes after the header and the first comment rows.
    everything.insert(everything.begin() + 5, "");

    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"as written", joined(lines)},
        {"byte order mark", bom + joined(lines)},
        {"CR LF line ends", joined(lines, "\r\n")},
        {"spaces and tabs around the names",
         joined(std::vector<std::string>{spaced_header}) +
             joined(std::vector<std::string>(lines.begin() + 1, lines.end()))},
        {"comment lines", joined(commented)},
        {"all of them, and a blank line", bom + joined(everything, "\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> failure =
            failure_of([&] { EXPECT_EQ(tools::parse_csv(c.text, "t.csv"), want); });
        // gtest builds the streamed message only when the expectation fails, so `*failure` is read
        // only when a message is there.
        EXPECT_FALSE(failure) << *failure;
    }
}

TEST(RegionsText, SaysWhatIsWrong)
{
    const std::string expected = "expected the header " + header + "; ";
    const std::string row = "0,5,1,1,1,1,1,1,1\n";
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a name in capitals", "first,last,X,y,width,height,cell,blur_level,flags\n" + row,
         "t.csv:1: " + expected + "column 3 is \"X\" where \"x\" is expected"},
        {"a column missing", "first,last,x,y,width,height,cell,flags\n" + row,
         "t.csv:1: " + expected + "found 8 columns, expected 9"},
        {"a trailing comma", header + ",\n" + row,
         "t.csv:1: " + expected + "found 10 columns, expected 9"},
        {"semicolons", "first;last;x;y;width;height;cell;blur_level;flags\n" + row,
         "t.csv:1: " + expected + "found 1 column, expected 9"},
        {"rows without the header", row,
         "t.csv:1: " + expected + "column 1 is \"0\" where \"first\" is expected"},
        {"a name cut short after a byte order mark and comments",
         bom + "# made by hand\n\n  # columns:\nfirst,last,x,y,width,height,cell,blur,flags\n",
         "t.csv:4: " + expected + "column 8 is \"blur\" where \"blur_level\" is expected"},
        {"comment lines count as lines", header + "\n# one\n  # two\n0,5,1,two,1,1,1,1,1\n",
         "t.csv:4: y: \"two\" is not a whole number"},
        {"CR LF lines count as lines", header + "\r\n\r\n7,3,1,1,1,1,1,1,1\r\n",
         "t.csv:3: first frame 7 is after last frame 3"},
        {"a comment mark within a row", header + "\n0,5,1,1,1,1,1,1,1 # note\n",
         "t.csv:2: flags: \"1 # note\" is not a whole number"},
        {"a byte order mark past the start", header + "\n" + bom + row,
         "t.csv:2: first: \"" + bom + "0\" is not a whole number"},
        {"only comments", "# nothing yet\n\n", "t.csv: empty, expected the header " + header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole message is compared; a case that throws nothing gives nullopt and fails.
        EXPECT_EQ(failure_of([&] { tools::parse_csv(c.text, "t.csv"); }), c.message);
    }
}

TEST(RegionsText, RefusesTextGivenAsARegionFile)
{
    const std::string file = tools::encode_table(sample_table());
    // encode_table gives the binary table image, REGION_FILE_BYTES long.
    ASSERT_EQ(file.size(), static_cast<size_t>(REGION_FILE_BYTES));
    const std::string csv = tools::dump_csv(sample_table());
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };
    // In these cases, text that begins with the CSV header is refused even when bytes that are not
    // text follow. Without the header, plain text is refused, but a single NUL, control character
    // or DEL makes the bytes pass as a region file.
    const Case cases[] = {
        {"a region file", file, false},
        {"an empty table's region file", tools::encode_table(tools::Table(REGION_TABLE_SIZE)),
         false},
        {"one entry", file.substr(0, 16), false},
        {"an empty file", "", false},
        {"a CSV from dump --csv", csv, true},
        {"that CSV with a byte order mark and CR LF", bom + joined(lines_of(csv), "\r\n"), true},
        {"a note", "frames 0-29 of interview.mp4\n", true},
        {"UTF-8 text", "\xE9\xA0\x98\xE5\x9F\x9F\tx\n", true},
        {"the header, then bytes that are no text", header + "\n" + std::string("\0\x01\xff", 3),
         true},
        {"a byte order mark, the header, then bytes that are no text",
         bom + header + std::string("\0", 1), true},
        {"text with a NUL", std::string("0,5,1\0\n", 7), false},
        {"text with a control character", "0,5,1\x01\n", false},
        {"text with DEL", "0,5,1\x7f\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> failure =
            failure_of([&] { tools::refuse_text_region_file(c.bytes, "cuts/t.dat"); });
        if (c.refused) {
            // The message names the file exactly as it was passed in.
            EXPECT_EQ(failure, "cuts/t.dat looks like text (a CSV?), not a region file; make a "
                               "region file from a CSV with: vlptv build <csv> <file.dat>");
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
    }
}
