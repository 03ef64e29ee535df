// demogen: writes the demo site (drawings, objects, shift, instruction pages) into a folder, or
// checks that a folder holds exactly what it would write. See --help.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/demogen/DemoSite.h"

namespace {

const char* const Usage = R"(Usage: demogen [--check] DIR

Writes the demo site into DIR: the drawing of a three-storey office building (plan.vekt) and
its next version (plan-2.vekt), the alarm instruction pages (ohjeet/), and site.json with the
monitored objects and an operator's shift for guardsim. The same program always writes the
same bytes, so the site in the repository is regenerated rather than edited.

  --check   write nothing; exit 1 and name every file of DIR that differs from what would be
            written (the repository's test keeps the committed site in step with this program)
  --help    this text
)";

// Reads the whole file as bytes. found tells only whether the file opened: a missing file comes
// back as empty text with found false, while an existing empty file comes back as empty text with
// found true, so the caller can tell the two apart.
std::string Slurp(const std::filesystem::path& path, bool& found) {
    std::ifstream file(path, std::ios::binary);
    found = static_cast<bool>(file);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::string dir;
    // Options may stand anywhere among the arguments, and the first argument not starting with '-'
    // is the folder. A lone "-" counts as an unknown option. An empty argument leaves dir empty,
    // so the run ends with "no folder given".
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "demogen: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        } else if (dir.empty()) {
            dir = arg;
        } else {
            std::fprintf(stderr, "demogen: only one folder, please (see --help)\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "demogen: no folder given (see --help)\n");
        return 2;
    }
    int differing = 0;
    // The map yields the names in sorted order, so both the written files and the --check messages
    // come in the same order on every run.
    for (const auto& [name, content] : GenerateDemoSite()) {
        std::filesystem::path path = std::filesystem::path(dir) / name;
        if (check) {
            bool found = false;
            std::string committed = Slurp(path, found);
            // A missing file and differing bytes both count as a difference, and checking goes on
            // so that every such file is named.
            if (!found || committed != content) {
                std::fprintf(
                    stderr, "demogen: %s %s; run demogen %s to regenerate it\n", path.c_str(),
                    found ? "differs from the generator's output" : "is missing", dir.c_str());
                ++differing;
            }
            continue;
        }
        // A failure to create the folder is not reported here; opening or writing the file then
        // fails and is reported below.
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        // Binary mode with truncation keeps the bytes exactly as generated, with no newline
        // translation and no leftover tail from a longer old file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        // Testing after close() also catches errors that only show up when the buffered data is
        // flushed.
        if (!out) {
            std::fprintf(stderr, "demogen: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    // Exit 1 means at least one file differed in --check mode; usage errors have already exited
    // with 2.
    return differing == 0 ? 0 : 1;
}
