// vlptv: the plug-in on the command line, run through the headless host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/descriptor.h"
#include "sim/cp932.h"
#include "tools/cli/edit_command.h"
#include "tools/cli/video_frames.h"
#include "tools/demo/demo.h"
#include "tools/video/numbering.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/common/files.h"
#include "tools/regions/load.h"
#include "tools/regions/text.h"
#include "tools/track/track.h"
#include "tools/render/render.h"

namespace {

using sim::from_cp932;
using tools::Failure;

const char usage_text[] =
    "usage:\n"
    "  vlptv demo [--out DIR]\n"
    "      play an editing session on a built-in clip and write DIR/VLPT-V.dat (the region\n"
    "      file), DIR/clip.mp4 (the clip as it was), DIR/masked.mp4 (the saved video) and\n"
    "      DIR/preview.png (original | editing view | saved, for four frames). DIR defaults\n"
    "      to vlptv-demo.\n"
    "  vlptv render --regions FILE [--lossless] [-y] [--numbering time|decoded] [--rate R]\n"
    "               [--stream N] INPUT OUTPUT\n"
    "      mask INPUT as the host saves it with the region file FILE imported, and write\n"
    "      OUTPUT in the format its name asks for; every other stream, the chapters and the\n"
    "      metadata are carried over. Frames are numbered by time (frame n is the picture on\n"
    "      screen at n / rate; --rate R sets the rate) or as decoded (frame n is the n-th\n"
    "      picture). --lossless keeps every pixel (FFV1; .mkv, .avi or .nut). -y (--overwrite)\n"
    "      replaces an existing OUTPUT. --stream N masks the input's stream N.\n"
    "  vlptv track INPUT OUTPUT.dat {--key N:X,Y,W,H ... | --keys-from KEYS.dat | --faces}\n"
    "              [--effects mosaic,blur,black,invert] [--cell C] [--blur-level B]\n"
    "              [--margin PERCENT] [--from N] [--to N] [--regions BASE.dat]\n"
    "              [--numbering time|decoded] [--rate R] [--stream N]\n"
    "              [--review FILE.png|FILE.mp4]\n"
    "      fill a region file by following the object from the keyframes given (the box the\n"
    "      filter would show on frame N, or every enabled entry of KEYS.dat with an effect) or "
    "from the faces\n"
    "      found; frames are numbered as render numbers them. Prints the frames to look at\n"
    "      again; --review draws them.\n"
    "  vlptv edit INPUT TABLE.dat [--port N] [--no-open] [--numbering time|decoded]\n"
    "             [--rate R] [--stream N]\n"
    "      check and fix the table in the browser: every frame with its box, the filter's\n"
    "      keys and controls, tracking, the saved picture, saving and rendering. Serves a page\n"
    "      on 127.0.0.1 (a free port unless --port) and opens it unless --no-open; TABLE.dat\n"
    "      may not exist yet. Ctrl-C stops it; unsaved changes go to a recovery file.\n"
    "  vlptv dump [--csv] FILE\n"
    "      print a region file as runs of identical entries, or as CSV.\n"
    "  vlptv build CSV FILE\n"
    "      write the region file FILE from CSV in the form dump --csv prints.\n"
    "  vlptv describe\n"
    "      show the filter as the host lists it.\n"
    "\n"
    "  vlptv --version\n"
    "\n"
    "Outputs appear only when complete. Exit status: 0 done, 1 failed, 2 wrong usage.\n";

struct Usage {
    std::string problem;
};

// What the host shows of the filter: its name, information and settings window.
void describe()
{
    const FILTER_DLL* d = GetFilterTable();
    std::printf("filter:      %s\n", from_cp932(d->name).c_str());
    std::printf("information: %s\n", from_cp932(d->information).c_str());
    std::printf("window:      %d x %d, import and export commands\n\n", d->x, d->y);
    std::printf("track bars (default, range):\n");
    for (int i = 0; i < d->track_n; i++) {
        std::printf("  %-10s %4d   %d..%d\n", from_cp932(d->track_name[i]).c_str(),
                    d->track_default[i], d->track_s[i], d->track_e[i]);
    }
    std::printf("\ncheck boxes (default):\n");
    for (int i = 0; i < d->check_n; i++) {
        std::printf("  [%c] %s\n", d->check_default[i] ? 'x' : ' ',
                    from_cp932(d->check_name[i]).c_str());
    }
}

void dump(const std::string& path, bool csv)
{
    const tools::Table table = tools::load_region_file(path);
    std::fputs((csv ? tools::dump_csv(table) : tools::dump_text(table)).c_str(), stdout);
}

void build(const std::string& csv_path, const std::string& path)
{
    const tools::Table table = tools::parse_csv(tools::read_file(csv_path, "CSV file"), csv_path);
    tools::OutputFile out(path);
    tools::write_file(out.temp(), tools::encode_table(table), path);
    out.commit();
    std::printf("wrote %s\n", path.c_str());
}

// Splits options (--name, --name VALUE for those in with_value) from operands.
struct Arguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;

    Arguments(int argc, char** argv, const std::vector<std::string>& with_value,
              const std::vector<std::string>& flags, std::vector<std::string> repeats = {})
        : repeatable(std::move(repeats))
    {
        for (int i = 2; i < argc; i++) {
            const std::string a = argv[i];
            if (a == "--") {
                operands.insert(operands.end(), argv + i + 1, argv + argc);
                break;
            }
            if (a == "-y" && std::find(flags.begin(), flags.end(), "-y") != flags.end()) {
                add("--overwrite", "");
                continue;
            }
            if (a.rfind("--", 0) != 0 || a.size() == 2) {
                if (a.size() > 1 && a[0] == '-') {
                    throw Usage{"unknown option " + a};
                }
                operands.push_back(a);
                continue;
            }
            const size_t eq = a.find('=');
            const std::string name = a.substr(0, eq);
            if (std::find(with_value.begin(), with_value.end(), name) != with_value.end()) {
                if (eq != std::string::npos) {
                    add(name, a.substr(eq + 1));
                } else if (i + 1 < argc) {
                    add(name, argv[++i]);
                } else {
                    throw Usage{name + " needs a value"};
                }
            } else if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
                add(a, "");
            } else {
                throw Usage{"unknown option " + a};
            }
        }
    }

    // Each option once, except those listed as repeatable.
    std::vector<std::string> repeatable;
    void add(const std::string& name, const std::string& value)
    {
        if (has(name) &&
            std::find(repeatable.begin(), repeatable.end(), name) == repeatable.end()) {
            throw Usage{name + " is given twice"};
        }
        options.emplace_back(name, value);
    }

    bool has(const std::string& name) const
    {
        for (const auto& o : options) {
            if (o.first == name) {
                return true;
            }
        }
        return false;
    }
    std::string value(const std::string& name, const std::string& fallback = "") const
    {
        for (const auto& o : options) {
            if (o.first == name) {
                return o.second;
            }
        }
        return fallback;
    }
    void expect_operands(size_t n, const char* what) const
    {
        if (operands.size() != n) {
            throw Usage{std::string("expected ") + what};
        }
    }
};

// --numbering, --rate and --stream, as render and track take them.
tools::ReadOptions read_options(const Arguments& args)
{
    tools::ReadOptions options;
    options.numbering = tools::parse_numbering(args.value("--numbering", "time"));
    if (args.has("--rate")) {
        tools::parse_rate(args.value("--rate"), options);
    }
    if (args.has("--stream")) {
        const std::string text = args.value("--stream");
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || n < 0 || n > 1000) {
            throw Usage{"--stream: \"" + text + "\" is not a stream number"};
        }
        options.stream = static_cast<int>(n);
    }
    return options;
}

int run(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version") {
        std::printf("vlptv %s\n", VLPTV_VERSION);
        return 0;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(usage_text, stdout);
        return 0;
    }
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage_text, stdout);
            return 0;
        }
    }
    if (command == "describe") {
        Arguments(argc, argv, {}, {}).expect_operands(0, "no arguments");
        describe();
    } else if (command == "demo") {
        const Arguments args(argc, argv, {"--out"}, {});
        args.expect_operands(0, "no arguments besides --out DIR");
        tools::demo(args.value("--out", "vlptv-demo"));
    } else if (command == "render") {
        const Arguments args(argc, argv, {"--regions", "--numbering", "--rate", "--stream"},
                             {"--lossless", "--overwrite", "-y"});
        args.expect_operands(2, "INPUT and OUTPUT");
        if (!args.has("--regions")) {
            throw Usage{"render needs --regions FILE"};
        }
        tools::RenderRequest request{args.value("--regions"), args.operands[0],
                                     args.operands[1],        args.has("--lossless"),
                                     args.has("--overwrite"), {}};
        request.read = read_options(args);
        tools::render(request);
    } else if (command == "track") {
        std::vector<std::string> values = tools::track_value_options;
        values.insert(values.end(), {"--numbering", "--rate", "--stream"});
        const Arguments args(argc, argv, values, tools::track_flag_options, {"--key"});
        args.expect_operands(2, "INPUT and OUTPUT.dat");
        std::vector<std::pair<std::string, std::string>> track_options;
        for (const auto& option : args.options) {
            if (option.first != "--numbering" && option.first != "--rate" &&
                option.first != "--stream") {
                track_options.push_back(option);
            }
        }
        const tools::TrackRequest request =
            tools::parse_track_request(args.operands, track_options);
        tools::VideoFrames video(request.input, read_options(args));
        tools::track(request, video);
    } else if (command == "edit") {
        std::vector<std::string> values = tools::edit_value_options;
        values.insert(values.end(), {"--numbering", "--rate", "--stream"});
        const Arguments args(argc, argv, values, tools::edit_flag_options);
        tools::edit_command(args.operands, args.options, read_options(args));
    } else if (command == "dump") {
        const Arguments args(argc, argv, {}, {"--csv"});
        args.expect_operands(1, "one region file");
        dump(args.operands[0], args.has("--csv"));
    } else if (command == "build") {
        const Arguments args(argc, argv, {}, {});
        args.expect_operands(2, "CSV and FILE");
        build(args.operands[0], args.operands[1]);
    } else {
        throw Usage{command.empty() ? "no command" : "unknown command " + command};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Usage& usage) {
        std::fprintf(stderr, "vlptv: %s\n\n%s", usage.problem.c_str(), usage_text);
        return 2;
    } catch (const tools::UsageError& usage) {
        std::fprintf(stderr, "vlptv: %s\n\n%s", usage.what(), usage_text);
        return 2;
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "vlptv: %s\n", failure.what());
        return 1;
    }
}
