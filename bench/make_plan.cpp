// Writes the generated floor plan as a document in the text form (PREFIX.vekt), in the binary
// form (PREFIX.vektb) and as SVG (PREFIX.svg), for the render comparison in render-vs-svg.
#include <fstream>
#include <iostream>

#include "bench/PlanGenerator.h"
#include "platform/Classes.h"
#include "vekt/VektBase.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    TVektFiler filer(stream);
    panel.SaveToFiler(filer, false);
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_plan PREFIX\n";
        return 2;
    }
    try {
        std::string prefix = argv[1];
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
