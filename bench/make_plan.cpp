// Writes the generated floor plan as a document in the text form (PREFIX.vekt), in the binary
// form (PREFIX.vektb) and as SVG (PREFIX.svg), for the render comparison in render-vs-svg.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "bench/PlanGenerator.h"
#include "platform/Classes.h"
#include "vekt/VektBase.h"

namespace {

// Through a temporary file, so that a failed write leaves no half-written plan behind.
void WriteFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    TVektFiler filer(stream);
    panel.SaveToFiler(filer, false);
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

constexpr const char* kUsage =
    "usage: make_plan PREFIX\n"
    "Writes the benchmarks' generated floor plan (5000 controls) as PREFIX.vekt (text form),\n"
    "PREFIX.vektb (binary form) and PREFIX.svg.\n";

} // namespace

int main(int argc, char** argv) {
    const std::string prefix = argc == 2 ? argv[1] : "";
    if (prefix == "--help" || prefix == "-h") {
        std::cout << kUsage;
        return 0;
    }
    // A prefix that looks like an option was meant as one: no files named after it.
    if (argc != 2 || prefix.empty() || prefix[0] == '-') {
        std::cerr << kUsage;
        return 2;
    }
    try {
        PlanGenerator::TPlan plan = PlanGenerator::Generate();
        TVektPanel panel;
        PlanGenerator::Build(plan, panel);
        WriteFile(prefix + ".vekt", Save(panel, false));
        WriteFile(prefix + ".vektb", Save(panel, true));
        WriteFile(prefix + ".svg", PlanGenerator::ToSvg(plan));
        std::cout << prefix << ": " << plan.Controls() << " controls\n";
    } catch (const std::exception& e) {
        std::cerr << "make_plan: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
