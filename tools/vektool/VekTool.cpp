/*
 * Implements vektool, a command-line tool that converts, lists, checks, packs, unpacks and renders
 * the console's drawing documents. RunVekTool parses the arguments into a command, its file
 * operands and the render options, then dispatches to one command function; bad usage returns 2
 * and a thrown error returns 1. The readers go through ReadDocument, which treats a zlib-looking
 * file as a drawing payload and takes its document section, and the outputs are written through
 * WriteFileWhole. Dump and ConvertDocument step through the document block by block with
 * TDocumentWalker, while Check and Render load it into a panel that counts the classes it skips.
 * Render can first set up TStateObjects, so the plan's display controls bind to monitored objects
 * while the plan loads.
 */
#include "tools/vektool/VekTool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "Shared/Source/CoreCommon.h"
#include "Shared/Source/MonCommon.h"
#include "Shared/Source/MonCommon2.h"
#include "Shared/Source/ParadoxCommon.h"
#include "Shared/Source/UtilityStream.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/PlanPages.h"
#include "monitor/VektLinkProp.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Bitmap.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtImages.h"
#include "tools/common/JsonInteger.h"
#include "tools/common/ObjectFields.h"
#include "vekt/VektBase.h"

namespace {

// Printed to standard output for --help and to standard error when no arguments are given.
const char* const Usage = R"(Usage: vektool COMMAND ARGS...

Documents of the console's drawings, in the text form and the binary form, and the drawing
payload the server sends and the console caches ("bg_cache": one zlib stream of tagged
sections, section 0 the document). Wherever a document is read, a drawing payload is
accepted too and its document taken.

Commands:
  convert IN OUT [--binary|--text]
                 writes the document in the other form (or the one asked for); every block
                 is kept, classes this program does not know included
  dump IN        the tree: class, name, ID and layer of every object, the count of each
                 class, and the classes this program does not know (a load skips those,
                 children and all)
  check IN       loads the document as the console does; prints what it holds, or the error
                 with the line or record where it occurred (exit code 1)
  pack IN OUT    the drawing payload of the document IN
  unpack IN OUT  the document of the drawing payload IN
  render IN OUT.png [--scheme NAME|NUMBER] [--scale PCT | --fit WxH] [--background COLOR]
                    [--state FILE [--offline]] [--console [--origin X,Y] [--size WxH]]
                 paints one scheme (the default one unless named, or numbered from 1) as
                 the console would print it, into a PNG image of the page: at PCT percent
                 (100 unless given, 1 to 50000), or at the largest whole percentage that
                 fits W x H pixels. COLOR (#RRGGBB or a name such as white, black, silver)
                 shows where the scheme paints nothing; white unless given. Objects of
                 classes this program does not know are left out, with one warning.
                 Images are at most 16384 pixels a side.
                 The plan's zones, partitions and light clients show the states FILE gives
                 their objects, as the console shows them while connected; without it they
                 are hidden, as for objects the console does not know. FILE is JSON:
                   {"objects": [{"type": "Panel", "id": 10,
                                 "fields": {"ConnectionState": 4}},
                                {"type": "Zone", "id": 12, "name": "Door",
                                 "fields": {"PanelId": 10, "ZoneState": 64}},
                                {"type": "Partition", "id": 11, "fields": {"PanelId": 10,
                                 "ArmStatus": 1, "ReadyStatus": 0}},
                                {"type": "LightClient", "id": 20,
                                 "fields": {"StatusFlags": 2}}]}
                 with the types and fields of guardsim's site files (a site file will do).
                 A zone or partition shows a state only when its panel is listed and in
                 contact (ConnectionState 3 or more). Blinking controls are painted in their
                 first phase. --offline shows them as the console does while its line to the
                 server is down: not known.
                 --console paints what the console's window shows: each scheme's content
                 moved 50 pixels from the page's corner and the page as large as the content
                 with that margin, transparent controls blended, the view of W x H pixels
                 (the page unless given) scrolled to X,Y (pixels of the page at the scale,
                 as far as the console lets a view scroll; 0,0 unless given). Without it the
                 page is painted as stored, as on a print.
  --help         this text

Output files are written whole or not at all. Large files show a progress bar on a terminal.
Exit codes: 0 done, 1 bad input or a failed operation, 2 bad usage.
)";

// The message of this error is printed after "vektool: " as it stands, while other exceptions
// reaching RunVekTool get the first operand put in front, so this message must name its file
// itself where one applies.
class EToolError : public Exception {
public:
    using Exception::Exception;
};

// False when the text is shorter than the prefix; an empty prefix matches any text.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A bar only for inputs of at least kProgressBarMinBytes and only when standard error is a
// terminal, so redirected error output never holds carriage-return redraws.
bool ProgressWanted(int64_t bytes) {
    return bytes >= kProgressBarMinBytes && isatty(STDERR_FILENO);
}

// The whole file is loaded into memory; errors from LoadFromFile pass to the caller as thrown.
std::unique_ptr<TMemoryStream> ReadFile(const std::string& fileName) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->LoadFromFile(fileName);
    return stream;
}

// A zlib stream starts with a header whose check bits make it a multiple of 31.
bool LooksCompressed(TMemoryStream& stream) {
    // Fewer than two bytes cannot hold the two-byte header.
    if (stream.GetSize() < 2) return false;
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    // The low nibble must be 8 (deflate) and the high nibble at most 7. Example: 0x78 0x9C gives
    // 120 * 256 + 156 = 30876 = 31 * 996, so it is taken as compressed; a text document starting
    // with "d" (0x64) fails at once because its low nibble is 4.
    return (p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && (p[0] * 256 + p[1]) % 31 == 0;
}

// The document of a drawing payload, bounded by its section.
std::unique_ptr<TMemoryStream> UnpackPayload(TStream& payload) {
    TVelmarMemoryStream inflated;
    // Rewound so the whole payload is inflated, whatever position the stream was left at.
    payload.SetPosition(0);
    DecompressStream(payload, inflated);
    int64_t offset = 0, length = 0;
    // FindDrawingDocument gives the offset and length of section 0 within the inflated sections.
    if (!FindDrawingDocument(inflated, offset, length))
        throw EToolError("the drawing payload has no document section");
    // Compared against the bytes left after the offset rather than as offset + length, so a huge
    // length cannot wrap the sum; an offset past the end makes the right side negative and fails
    // too.
    if (length < 0 || length > inflated.GetSize() - offset)
        throw EToolError("the document section runs past the end of the drawing payload");
    auto document = std::make_unique<TMemoryStream>();
    document->WriteBuffer(static_cast<const char*>(inflated.Memory()) + offset, length);
    // Rewound so a reader starts at the document's first byte.
    document->SetPosition(0);
    return document;
}

// A document file, or the document inside a drawing payload.
std::unique_ptr<TMemoryStream> ReadDocument(const std::string& fileName) {
    std::unique_ptr<TMemoryStream> stream = ReadFile(fileName);
    // Only the header decides: a file that does not look compressed is returned unchecked, and its
    // form is judged later by whatever reads it.
    if (LooksCompressed(*stream)) return UnpackPayload(*stream);
    return stream;
}

// Written beside the target and renamed over it, so a failure leaves no half-written file. A
// pipe or device (standard output, /dev/null) is written to as it is: renaming over it would
// replace the device node.
void WriteFileWhole(const std::string& fileName, TMemoryStream& data) {
    // Builds the error instead of throwing it, so each failing step throws it with its own reason.
    auto cannotWrite = [&fileName](const std::string& why) {
        return EToolError("cannot write \"" + fileName + "\": " + why);
    };
    struct stat info {};
    // stat fails for a file that does not exist yet, which then takes the temporary-file path;
    // regular files and directories take it too.
    if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        try {
            TFileStream target(fileName, fmOpenWrite);
            data.SaveToStream(target);
        } catch (const Exception& e) {
            throw cannotWrite(e.Message());
        }
        return;
    }
    // The process id in the name keeps two processes writing the same target from sharing one
    // temporary file, and writing beside the target keeps the rename on one file system.
    std::string temp = fileName + ".tmp" + std::to_string(getpid());
    try {
        data.SaveToFile(temp);
    } catch (const Exception& e) {
        // A partly written temporary file is removed before the error goes on.
        std::remove(temp.c_str());
        throw cannotWrite(e.Message());
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
    // rename replaces an existing target in one step, so a reader sees either the old file or the
    // whole new one.
    if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
        // errno is saved first because the remove that follows may change it.
        int error = errno;
        std::remove(temp.c_str());
        throw cannotWrite(std::strerror(error));
    }
}

// The bar is captured by reference and must outlive every progress callback of the filer; the
// third argument is not used.
void AttachProgress(TVektFiler& filer, TProgressBar& bar) {
    filer.OnProgress = [&bar](TVektFiler&, int percent, int) { bar.Update(percent); };
}

// --- Commands ---

int Convert(const std::string& in, const std::string& out, int form, std::ostream& report) {
    // form is -1 to pick the form opposite the input's, 0 for text (--text) and 1 for binary
    // (--binary).
    std::unique_ptr<TMemoryStream> input = ReadDocument(in);
    bool toBinary;
    if (form >= 0) {
        toBinary = form == 1;
    } else {
        // The other form than the input's.
        std::string start(static_cast<const char*>(input->Memory()),
                          static_cast<size_t>(std::min<int64_t>(input->GetSize(), 64)));
        // The first 64 bytes are searched for the binary marker: a text document beginning
        // "document" has none, so it is written in binary form, and a binary one is written as
        // text.
        toBinary = start.find("vektbinary") == std::string::npos;
    }
    TMemoryStream output;
    TVektFiler reader(*input);
    TVektFiler writer(output);
    // The bar follows the reader's percentage, which measures how far through the input the
    // conversion is.
    TProgressBar bar(stderr, ProgressWanted(input->GetSize()));
    AttachProgress(reader, bar);
    ConvertDocument(reader, writer, toBinary);
    bar.Done();
    // Written only once the whole conversion has succeeded, so a failure leaves OUT as it was.
    WriteFileWhole(out, output);
    report << out << ": " << (toBinary ? "binary" : "text") << " form, " << output.GetSize()
           << " bytes\n";
    return 0;
}

// One object of the dumped tree; Id and Layer stay empty when the object has no such value line.
// The root uses ClassName for the document's header line.
struct TDumpNode {
    std::string ClassName, Name, Id, Layer;
    std::vector<std::unique_ptr<TDumpNode>> Children;
};

// A typed (binary) value comes through AsString. For a text value only the first line counts: the
// text after its first '=', trimmed, with one pair of enclosing single quotes removed, so "Layer =
// 'Main'" gives Main; a line without '=' gives an empty string.
std::string ValueText(const TDocItem& item) {
    if (item.Typed) return item.Value.AsString();
    if (item.Lines.empty()) return {};
    const std::string& line = item.Lines.front();
    size_t eq = line.find('=');
    std::string text = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        text = text.substr(1, text.size() - 2);
    return text;
}

// Builds the object tree from the walker's items while counting each class, then prints the tree,
// the counts and the unknown classes; nothing here loads controls, so unknown classes are listed
// with their children instead of being skipped.
int Dump(const std::string& in, std::ostream& out) {
    std::unique_ptr<TMemoryStream> input = ReadDocument(in);
    TVektFiler filer(*input);
    TProgressBar bar(stderr, ProgressWanted(input->GetSize()));
    AttachProgress(filer, bar);
    TDocumentWalker walker(filer);
    TDumpNode root;
    // The node each open block belongs to (none for property blocks and libraries).
    std::vector<TDumpNode*> open;
    // std::map, so both lists print sorted by class name.
    std::map<std::string, int64_t> counts, unknown;
    TDocItem item;
    while (walker.Next(item)) {
        switch (item.Kind) {
        // The header line opens the root's block, so its end pops the root.
        case lkDocument:
        case lkClipboard:
            root.ClassName = item.Line;
            open.push_back(&root);
            break;
        case lkObject: {
            // The parent is the nearest non-null entry from the top of the stack, so an object
            // inside a property block hangs under the object that holds that block; with none open
            // it goes under the root.
            TDumpNode* parent = nullptr;
            for (auto it = open.rbegin(); it != open.rend() && !parent; ++it)
                parent = *it;
            auto node = std::make_unique<TDumpNode>();
            node->ClassName = item.ClassName;
            node->Name = item.Name;
            ++counts[item.ClassName];
            if (!FindControlClass(item.ClassName)) ++unknown[item.ClassName];
            TDumpNode* raw = node.get();
            (parent ? parent : &root)->Children.push_back(std::move(node));
            open.push_back(raw);
            break;
        }
        case lkProperty:
        // A null entry keeps the stack in step with the blocks, so the matching end pops it, and
        // value lines inside are not taken as an object's own.
        case lkLibrary: open.push_back(nullptr); break;
        case lkEnd:
            // A surplus end is ignored rather than popping an empty stack.
            if (!open.empty()) open.pop_back();
            break;
        case lkValue:
            // Only the object's own lines, not those of its property blocks.
            if (!open.empty() && open.back() && open.back() != &root) {
                // A later ID or Layer line in the same object replaces the earlier one.
                if (item.Name == "ID") open.back()->Id = ValueText(item);
                if (item.Name == "Layer") open.back()->Layer = ValueText(item);
            }
            break;
        }
    }
    bar.Done();

    // The header line first, then each object indented two spaces per level, starting at one
    // level.
    out << root.ClassName << "\n";
    // Held in a std::function so the lambda can call itself for the children.
    std::function<void(const TDumpNode&, int)> print = [&](const TDumpNode& node, int depth) {
        out << std::string(2 * depth, ' ') << node.ClassName << " \"" << node.Name << "\"";
        if (!node.Id.empty()) out << " ID " << node.Id;
        if (!node.Layer.empty()) out << " layer \"" << node.Layer << "\"";
        if (!FindControlClass(node.ClassName)) out << " (unknown class)";
        out << "\n";
        for (const auto& child : node.Children)
            print(*child, depth + 1);
    };
    for (const auto& child : root.Children)
        print(*child, 1);
    // The total is the sum of the per-class counts, which equals the number of object lines seen.
    int64_t total = 0;
    out << "classes:\n";
    for (const auto& [name, count] : counts) {
        out << "  " << name << " " << count << "\n";
        total += count;
    }
    out << "objects: " << total << "\n";
    out << "unknown classes:";
    if (unknown.empty()) out << " none";
    for (const auto& [name, count] : unknown)
        out << " " << name << " (" << count << ")";
    out << "\n";
    return 0;
}

// Counts what a load passes over, as the monitoring panel does.
// Counts the objects of classes this program does not know as a load skips them.
template <class TBase>
class TCountingPanel : public TBase {
public:
    // Class name mapped to the number of objects of that class the load passed to LoadControl
    // without FindControlClass knowing it.
    std::map<std::string, int64_t> Unknown;

    // Parses the object's first line only to count an unknown class, then leaves the loading, or
    // skipping, to the base panel unchanged.
    TVektControl* LoadControl(TVektFiler& filer, TVektControl* parent, bool allowUnparented,
                              const std::string& firstLine) override {
        std::string name, className;
        if (TVektPanel::ParseObjectLine(filer, firstLine, name, className) &&
            !FindControlClass(className))
            ++Unknown[className];
        return TBase::LoadControl(filer, parent, allowUnparented, firstLine);
    }
};
using TCheckPanel = TCountingPanel<TVektPanel>;
// Renders as the console shows a plan: its display controls bound to their objects, and the
// document tidied after loading as the console tidies it.
using TRenderPanel = TCountingPanel<TVelmarVektPanel>;

int Check(const std::string& in, std::ostream& out, std::ostream& err) {
    std::unique_ptr<TMemoryStream> input = ReadDocument(in);
    TCheckPanel panel;
    // The panel's load reports its own progress; the process argument is not used here.
    TProgressBar bar(stderr, ProgressWanted(input->GetSize()));
    panel.OnProgress = [&bar](TVektPanel&, int progress, TVektFilerProcess) {
        bar.Update(progress);
    };
    // A load filer over the document, in whichever form the document turns out to be.
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(*input, ppLoad, false);
    try {
        // Errors are caught here, not in RunVekTool, so the message can carry the filer's place.
        panel.LoadFromFiler(*filer, TVektPanel::lmReplace);
    } catch (const Exception& e) {
        bar.Done();
        // Where() is read after the failure, so it names the line or record the load had reached.
        std::string where = filer->Where();
        // Value errors already say where they are.
        if (e.Message().find(where) != std::string::npos)
            err << in << ": " << e.Message() << "\n";
        else
            err << in << ": " << where << ": " << e.Message() << "\n";
        // A failed load is reported and gives exit code 1 without an exception reaching
        // RunVekTool.
        return 1;
    }
    bar.Done();
    int64_t controls = 0;
    // Every control of each scheme is visited by a TPassControlRec pass and counted, and the
    // counts of all schemes are summed.
    for (int i = 0; i < panel.Schemes()->Count(); ++i) {
        TPassControlRec pass;
        pass.Start(panel.Schemes()->Controls(i));
        while (pass.Next())
            ++controls;
    }
    // SaveAsBinary reflects the form the document was read in.
    out << in << ": " << (panel.SaveAsBinary ? "binary" : "text") << " form, "
        << panel.Schemes()->Count() << " schemes, " << panel.Layers()->Count() << " layers, "
        << controls << " controls\n";
    // The line is printed only when the load skipped something.
    if (!panel.Unknown.empty()) {
        out << "skipped unknown classes:";
        for (const auto& [name, count] : panel.Unknown)
            out << " " << name << " (" << count << ")";
        out << "\n";
    }
    return 0;
}

int Pack(const std::string& in, const std::string& out, std::ostream& report) {
    // Read with ReadFile, not ReadDocument, so a drawing payload is not taken apart and packed
    // again; the first 12 bytes must start with one of the three header words.
    std::unique_ptr<TMemoryStream> document = ReadFile(in);
    std::string start(static_cast<const char*>(document->Memory()),
                      static_cast<size_t>(std::min<int64_t>(document->GetSize(), 12)));
    if (!StartsWith(start, "document") && !StartsWith(start, "clipboard") &&
        !StartsWith(start, "vektbinary"))
        throw EToolError("\"" + in + "\" is not a document");
    TMemoryStream sections;
    // The document becomes section 0, the section ReadDocument and UnpackPayload look for.
    WriteDrawingSection(sections, 0, document->Memory(), document->GetSize());
    // Rewound so the compressor reads the sections from their start.
    sections.SetPosition(0);
    TMemoryStream packed;
    TProgressBar bar(stderr, ProgressWanted(sections.GetSize()));
    // Compression level 9; the callback turns the context pointer back into the bar to report
    // progress.
    CompressStream(
        sections, packed, 9,
        [](int percent, void* context) { static_cast<TProgressBar*>(context)->Update(percent); },
        &bar);
    bar.Done();
    WriteFileWhole(out, packed);
    report << out << ": drawing payload, " << packed.GetSize() << " bytes\n";
    return 0;
}

int Unpack(const std::string& in, const std::string& out, std::ostream& report) {
    // Read with ReadFile and handed to UnpackPayload without the compression check ReadDocument
    // makes.
    std::unique_ptr<TMemoryStream> payload = ReadFile(in);
    std::unique_ptr<TMemoryStream> document = UnpackPayload(*payload);
    WriteFileWhole(out, *document);
    report << out << ": document, " << document->GetSize() << " bytes\n";
    return 0;
}

// --- render ---

struct TColorName {
    const char* Name;
    TColor Color;
};
// The sixteen names ParseColor accepts, compared without regard to case.
constexpr TColorName kColorNames[] = {
    {"black", clBlack},   {"maroon", clMaroon},   {"green", clGreen}, {"olive", clOlive},
    {"navy", clNavy},     {"purple", clPurple},   {"teal", clTeal},   {"gray", clGray},
    {"silver", clSilver}, {"red", clRed},         {"lime", clLime},   {"yellow", clYellow},
    {"blue", clBlue},     {"fuchsia", clFuchsia}, {"aqua", clAqua},   {"white", clWhite},
};

// "WIDTHxHEIGHT", each 1 to the largest image side.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
    // The first 'x' or 'X' splits the sides: "800x600" gives 800 and 600, while "0x10" splits
    // after the 0 and fails because a side must be at least 1.
    size_t x = text.find_first_of("xX");
    return x != std::string::npos && TryStrToInt(text.substr(0, x), width) &&
           TryStrToInt(text.substr(x + 1), height) && width >= 1 && height >= 1 &&
           width <= kMaxBitmapDimension && height <= kMaxBitmapDimension;
}

bool ParseColor(const std::string& text, TColor& color) {
    // Only '#' followed by exactly six hex digits, in either case, is taken as RGB.
    if (text.size() == 7 && text[0] == '#') {
        uint32_t rgb = 0;
        for (size_t i = 1; i < 7; ++i) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            // Each digit shifts in four bits: "#1E90FF" builds 0x1E90FF, and the casts below take
            // red 0x1E, green 0x90 and blue 0xFF from its three low bytes.
            rgb = rgb << 4 | uint32_t(digit);
        }
        color = RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
        return true;
    }
    std::string name = text;
    // A leading "cl" in any case is dropped, so "clRed" and "RED" both name red; "cl" alone is
    // kept because the name must be longer than two characters.
    if (name.size() > 2 && SameText(name.substr(0, 2), "cl")) name.erase(0, 2);
    for (const TColorName& known : kColorNames)
        if (SameText(name, known.Name)) {
            color = known.Color;
            return true;
        }
    return false;
}

// --- render --state ---

// A state file nests no deeper than this: objects of fields of values.
constexpr int kMaxStateDepth = 16;

// The monitored objects of a state file, and the console's hooks pointed at them while they
// live: the display controls of a plan loaded meanwhile bind to them and show their states.
class TStateObjects {
public:
    // connected: whether the console's line is up; without it every display control shows
    // that its state is not known.
    explicit TStateObjects(bool connected) {
        // The four monitored kinds are tied to the site classes whose objects the plan's display
        // controls bind to.
        SetMonitorObjectClass(mokZone, &typeid(TParadoxZone));
        SetMonitorObjectClass(mokPartition, &typeid(TParadoxPartition));
        SetMonitorObjectClass(mokCommonPartition, &typeid(TDepartment));
        SetMonitorObjectClass(mokLightClient, &typeid(TLightClient));
        // The hook captures this, so it must be cleared before the object dies, as the destructor
        // does; an id not in FObjects reports no object.
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            object = FObjects.FindById(id);
            return object != nullptr;
        });
        // The connection state is captured by value and fixed for the life of this object.
        SetClientConnectedHook([connected] { return connected; });
        // Blinking controls register with the blinker; its messages are not needed for one
        // picture, so they go nowhere.
        TBlinkerThread::SetBlinkerWindow(std::make_shared<TNoWindow>());
    }
    // Undoes the constructor: the blinker is freed before its window is removed, then the hooks
    // and the monitored classes are cleared.
    ~TStateObjects() {
        TBlinkerThread::FreeBlinker();
        TBlinkerThread::SetBlinkerWindow(nullptr);
        SetClientConnectedHook(nullptr);
        SetFindObjectByIdHook(nullptr);
        for (TMonitorObjectKind kind : {mokZone, mokPartition, mokCommonPartition, mokLightClient})
            SetMonitorObjectClass(kind, nullptr);
        // The objects go before the hooks' owner: a panel frees its members itself.
        FObjects.Clear();
    }
    // Copying is deleted because the hooks capture this; a copy would leave them pointing at the
    // original.
    TStateObjects(const TStateObjects&) = delete;
    TStateObjects& operator=(const TStateObjects&) = delete;

    void Load(const std::string& fileName);

private:
    // Takes every message and posts nothing.
    class TNoWindow : public IMessagePoster {
    public:
        void Post(TMessage) override {}
    };
    // Owns the objects Load adds; ids in it are unique because Load rejects a repeated one.
    TSysObjectList FObjects;
};

void TStateObjects::Load(const std::string& fileName) {
    using json = nlohmann::ordered_json;
    std::unique_ptr<TMemoryStream> file;
    try {
        // Read errors are rethrown with the file name in front.
        file = ReadFile(fileName);
    } catch (const Exception& e) {
        throw EToolError(fileName + ": " + e.Message());
    }
    const char* bytes = static_cast<const char*>(file->Memory());
    const std::string text(bytes, bytes + file->GetSize());
    json root;
    try {
        bool tooDeep = false;
        // Parsed with exceptions off: the callback returns false once any depth exceeds
        // kMaxStateDepth, and tooDeep stays set, so every later value is discarded as well.
        root = json::parse(
            text,
            [&tooDeep](int depth, json::parse_event_t, json&) {
                if (depth > kMaxStateDepth) tooDeep = true;
                return !tooDeep;
            },
            false);
        // Checked before is_discarded, because a tree cut off for depth is not a syntax error and
        // must not be parsed again.
        if (tooDeep)
            throw EToolError(fileName + ": nested deeper than " + std::to_string(kMaxStateDepth) +
                             " levels");
        if (root.is_discarded()) {
            // Parsed again only to say where it went wrong.
            [[maybe_unused]] json again = json::parse(text);
            throw EToolError(fileName + ": not JSON");
        }
    } catch (const json::exception& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        if (size_t close = what.find("] ");
            what.rfind("[json.", 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        throw EToolError(fileName + ": " + what);
    }
    // The root must be an object holding an "objects" array; anything else is rejected before any
    // object is made.
    if (!root.is_object() || !root.contains("objects") || !root.at("objects").is_array())
        throw EToolError(fileName + ": expected an object with a list \"objects\"");
    const json& objects = root.at("objects");
    // Objects are numbered from 1 in messages, in file order.
    for (size_t i = 0; i < objects.size(); ++i) {
        const json& item = objects[i];
        const std::string where = fileName + ": object " + std::to_string(i + 1);
        if (!item.is_object()) throw EToolError(where + ": expected an object, not " + item.dump());
        // Keys outside the accepted set are rejected, so a misspelt key cannot pass unnoticed.
        for (auto it = item.begin(); it != item.end(); ++it)
            if (it.key() != "type" && it.key() != "id" && it.key() != "name" &&
                it.key() != "fields" && it.key() != "record")
                throw EToolError(where + ": unknown key \"" + it.key() +
                                 "\" (type, id, name, fields)");
        if (!item.contains("type") || !item.at("type").is_string())
            throw EToolError(where + ": \"type\" must name a type (Panel, Partition, Zone, "
                                     "LightClient, Service, Department)");
        const std::string type = item.at("type").get<std::string>();
        // CreateSiteObject gives null for a type name it does not know.
        std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
        if (!object)
            throw EToolError(where + ": no type \"" + type +
                             "\" (Panel, Partition, Zone, LightClient, Service, Department)");
        int32_t id = 0;
        // A missing id, or any value ReadJsonInteger reports a fault for, is rejected.
        if (!item.contains("id") || ReadJsonInteger(item.at("id"), id) != TJsonIntegerFault::None)
            throw EToolError(where + ": \"id\" must be a 32-bit integer");
        // A repeated id is rejected before the object is added, so the lookup hook finds one
        // object per id.
        if (FObjects.FindById(id))
            throw EToolError(where + ": id " + std::to_string(id) + " is listed twice");
        // Errors from setting id, name or fields are wrapped with the object's place and id;
        // EToolError is caught first and rethrown as it is, since it is an Exception too and
        // already names its place.
        try {
            object->SetId(id);
            if (item.contains("name")) {
                if (!item.at("name").is_string())
                    throw Exception("\"name\" must be a string, not " + item.at("name").dump());
                object->SetName(item.at("name").get<std::string>());
            }
            // The list takes ownership; the fields are applied through the returned pointer
            // because object has been moved from.
            TCustomSysObject* added = FObjects.Add(std::move(object));
            if (item.contains("fields")) ApplyFields(*added, item.at("fields"));
        } catch (const EToolError&) {
            throw;
        } catch (const Exception& e) {
            throw EToolError(where + " (id " + std::to_string(id) + "): " + e.Message());
        }
    }
}

struct TRenderOptions {
    std::string Scheme;    // empty: the default scheme
    std::string StateFile; // empty: no objects
    bool Offline = false;  // the console's line is down
    int32_t Scale = 100;   // percent, when FitWidth is 0
    int32_t FitWidth = 0;  // pixels; 0 when not fitting
    int32_t FitHeight = 0;
    TColor Background = clWhite;
    // The console's window: its page layout and its paint, a view of Width x Height pixels
    // (0: the page) scrolled to Origin.
    bool Console = false;
    TPoint Origin;
    int32_t Width = 0, Height = 0;
};

// Without a name: the first scheme marked default, else the active scheme, which may be null and
// which Render then reports. With a name, an exact name match is tried before a 1-based number, so
// a scheme named "2" wins over the second scheme.
TVektCustomScheme* FindScheme(TVektPanel& panel, const std::string& wanted) {
    TVektSchemes& schemes = *panel.Schemes();
    if (wanted.empty()) {
        for (int i = 0; i < schemes.Count(); ++i)
            if (schemes.Schemes(i)->Default()) return schemes.Schemes(i);
        return panel.ActiveScheme();
    }
    for (int i = 0; i < schemes.Count(); ++i)
        if (schemes.Schemes(i)->Name() == wanted) return schemes.Schemes(i);
    int32_t number = 0;
    if (TryStrToInt(wanted, number) && number >= 1 && number <= schemes.Count())
        return schemes.Schemes(number - 1);
    std::string names;
    for (int i = 0; i < schemes.Count(); ++i)
        names += (i ? ", " : "") + schemes.Schemes(i)->Name();
    throw EToolError("no scheme \"" + wanted + "\" (the document has " +
                     std::to_string(schemes.Count()) + ": " + names + ")");
}

int Render(const std::string& in, const std::string& out, const TRenderOptions& options,
           std::ostream& report, std::ostream& err) {
    std::unique_ptr<TMemoryStream> input = ReadDocument(in);
    // Before the plan: its links bind as it loads, as in the console.
    std::optional<TStateObjects> state;
    // The objects stay set up until Render returns, since the loaded controls bind to them.
    if (!options.StateFile.empty()) state.emplace(!options.Offline).Load(options.StateFile);
    // Declared after state, so it is destroyed first while the objects its controls are bound to
    // still exist.
    TRenderPanel panel;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(*input, ppLoad, false);
    try {
        panel.LoadFromFiler(*filer, TVektPanel::lmReplace);
    } catch (const Exception& e) {
        // The same place logic as Check, but thrown so RunVekTool prints it and returns 1.
        std::string where = filer->Where();
        if (e.Message().find(where) != std::string::npos) throw EToolError(in + ": " + e.Message());
        throw EToolError(in + ": " + where + ": " + e.Message());
    }
    TVektCustomScheme* scheme = FindScheme(panel, options.Scheme);
    if (!scheme) throw EToolError(in + ": the document has no scheme");
    if (options.Console) {
        // In console mode the page is laid out as the console window lays it out: the plan view
        // set up, the schemes normalised, and the page sized from the scheme.
        SetUpPlanView(panel);
        panel.SetColor(options.Background);
        NormalizeSchemes(panel);
        const TSize page = SchemePageSize(*scheme);
        panel.SetDocWidth(page.Width);
        panel.SetDocHeight(page.Height);
    }

    int64_t docWidth = panel.DocWidth(), docHeight = panel.DocHeight();
    if (docWidth <= 0 || docHeight <= 0) throw EToolError(in + ": the page has no size");
    int64_t scale = options.Scale;
    if (options.FitWidth > 0) {
        // The scale is the largest whole percentage at which both sides fit, because integer
        // division rounds down. Example: a page 2000000 units wide fitted to 800 pixels gives 800
        // * 100000 / 2000000 = 40 %.
        scale = std::min(int64_t(options.FitWidth) * 100000 / docWidth,
                         int64_t(options.FitHeight) * 100000 / docHeight);
        // Kept within the panel's scale range, so a very small fit may still give an image larger
        // than asked, which the size check below then rejects if it is too big.
        scale = std::clamp<int64_t>(scale, TVektPanel::MinScale, TVektPanel::MaxScale);
    }
    // Rounds to the nearest pixel: at 40 % a 2000000-unit side becomes (80000000 + 50000) / 100000
    // = 800.
    auto scaled = [scale](int64_t units) { return (units * scale + 50000) / 100000; };
    // Without a --size (and it is given only with --console) the image is the whole page at the
    // scale.
    int64_t width = options.Width > 0 ? options.Width : scaled(docWidth);
    int64_t height = options.Height > 0 ? options.Height : scaled(docHeight);
    if (width > kMaxBitmapDimension || height > kMaxBitmapDimension)
        throw EToolError("the image would be " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels at " + std::to_string(scale) +
                         " %; at most " + std::to_string(kMaxBitmapDimension) +
                         " pixels a side (try a smaller --scale or --fit)");
    // A tiny page at a low scale can round to zero pixels.
    if (width < 1 || height < 1)
        throw EToolError("the image would be empty at " + std::to_string(scale) + " %");

    InstallQtCanvasBackend();
    TBitmap image(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // Opaque alpha over the background's pixel, so whatever the scheme leaves unpainted shows
    // COLOR.
    image.Fill(0xFF000000u | ColorToPixel(options.Background));
    // Set for both paths, so the painted scheme is the one chosen.
    panel.SetActiveScheme(scheme);
    if (options.Console) {
        // The window's own paint: a view of the image's size, scrolled as asked (as far as the
        // page lets a view scroll), painted through the back buffer as the window is.
        const TRect view(0, 0, image.Width(), image.Height());
        panel.SetClientSize(view.Width(), view.Height());
        // The origin asked for is passed on as it is; the report below prints the origin the panel
        // holds afterwards.
        panel.SetScale(static_cast<int32_t>(scale));
        panel.SetOrigin(options.Origin);
        const TRect painted = panel.PaintBackBuffer(view, view);
        const TBitmap* back = panel.BackBuffer();
        // Anything short of the whole view, or no back buffer, is treated as failure rather than
        // producing a partial image.
        if (painted != view || !back) throw EToolError("the view could not be painted");
        // The back buffer is copied row by row into the image.
        for (int32_t y = 0; y < view.Height(); ++y)
            std::copy_n(back->ScanLine(y), view.Width(), image.ScanLine(y));
    } else {
        TVektPanel::TPaintOptions paint;
        // Exported as on a print: only the chosen scheme is painted, clipped to the image, from
        // the page's corner.
        paint.ForExport = true;
        paint.BitmapTransparency = true;
        paint.ClipToPaintRect = true;
        paint.TopControl = scheme;
        panel.PaintTo(image.Canvas(), TRect(0, 0, image.Width(), image.Height()), paint,
                      static_cast<int32_t>(scale), TPoint(0, 0));
    }
    std::vector<uint8_t> png = QtImages::EncodePng(image, true);
    TMemoryStream data;
    data.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
    // The warning goes to standard error before the image is written.
    if (!panel.Unknown.empty()) {
        err << "vektool: warning: " << in << ": left out objects of unknown classes:";
        for (const auto& [name, count] : panel.Unknown)
            err << " " << name << " (" << count << ")";
        err << "\n";
    }
    WriteFileWhole(out, data);
    report << out << ": " << width << " x " << height << " pixels, scheme \"" << scheme->Name()
           << "\" at " << scale << " %";
    // The origin is reported as the panel holds it after SetOrigin.
    if (options.Console) report << ", origin " << panel.Origin().X << "," << panel.Origin().Y;
    report << "\n";
    return 0;
}
} // namespace

// --- TDocumentWalker ---

bool TDocumentWalker::Next(TDocItem& item) {
    // Reset first so nothing from the previous item carries over.
    item = TDocItem();
    // Once the depth has come back to 0, every later call reports no item.
    if (FDone) return false;
    std::string line;
    if (!FStarted) {
        FStarted = true;
        bool got = FFiler.ReadLine(line);
        // A binary document starts with a "vektbinary" line, which is skipped to reach the header.
        if (got && StartsWith(line, "vektbinary")) got = FFiler.ReadLine(line);
        // A nonzero record command means the binary form, judged by the record; text is judged by
        // the line's first word.
        uint16_t record = FFiler.RecordCommand();
        bool header =
            record ? record == TVektBinaryData::bcDocument || record == TVektBinaryData::bcClipboard
                   : StartsWith(line, "document") || StartsWith(line, "clipboard");
        if (!got || !header) throw EReadError("Data format error");
        item.Kind = FFiler.LineKind(line);
        item.Line = line;
        // The header opens the outermost block, so its lines are at depth 1.
        FDepth = 1;
        return true;
    }
    if (!FFiler.NextLine(line)) {
        // A text document may end without closing its blocks; the loaders take that as closed.
        item.Kind = lkEnd;
        item.Line = "end";
        // One end is made up on each call until the depth reaches 0, so every block left open gets
        // its end.
        item.Depth = --FDepth;
        if (FDepth == 0) FDone = true;
        return true;
    }
    item.Kind = FFiler.LineKind(line);
    item.Line = line;
    item.Depth = FDepth;
    switch (item.Kind) {
    case lkEnd:
        // An end carries the depth of the line that opened its block: an object at depth 1 has its
        // lines at depth 2 and its end at depth 1.
        item.Depth = --FDepth;
        if (FDepth == 0) FDone = true;
        break;
    case lkObject:
        // An object line that cannot be parsed keeps the text after its first six characters,
        // trimmed, as its name and has no class.
        if (!TVektPanel::ParseObjectLine(FFiler, line, item.Name, item.ClassName)) {
            item.Name = Trim(std::string_view(line).substr(std::min<size_t>(line.size(), 6)));
            item.ClassName.clear();
        }
        ++FDepth;
        break;
    case lkProperty:
    case lkDocument:
    case lkClipboard:
    case lkLibrary: ++FDepth; break;
    case lkValue: {
        // A binary record gives a typed value, named by its record key; text lines go on below.
        if (FFiler.TakeValue(item.Value)) {
            item.Typed = true;
            item.Name = FFiler.RecordKey(0);
            break;
        }
        size_t eq = line.find('=');
        item.Name = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
        item.Lines.push_back(line);
        std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        char closing = 0;
        // A value opening with '(' or '{' but not closing on the same line goes on over the
        // following lines until one ends, after trimming the right side, with the closer: "Items =
        // (", "'a'", "'b')" make one item of three lines.
        if (!value.empty() && value.front() == '(' && value.back() != ')') closing = ')';
        if (!value.empty() && value.front() == '{' && value.back() != '}') closing = '}';
        while (closing && FFiler.ReadLine(line)) {
            item.Lines.push_back(line);
            std::string right = TrimRight(line);
            if (!right.empty() && right.back() == closing) closing = 0;
        }
        break;
    }
    }
    return true;
}

// --- ConvertDocument ---

void ConvertDocument(TVektFiler& in, TVektFiler& out, bool binary) {
    // Binary output is switched on before anything is written.
    if (binary) out.SetBinary(true);
    auto writeText = [&out](const std::string& line, TFilerLineKind kind) {
        // Rejects a line holding a line break, or one that a reader of the text form would take as
        // a different kind of line, so the text written reads back as the same structure.
        if (line.find_first_of("\r\n") != std::string::npos || TextLineKind(line) != kind)
            throw EToolError("a value or name holds what the text form cannot carry: \"" +
                             line.substr(0, 60) + "\"");
        out.WriteLine(line);
    };
    TDocumentWalker walker(in);
    TDocItem item;
    while (walker.Next(item)) {
        // Two spaces per level; the indentation is used only in the text form.
        std::string pad(static_cast<size_t>(2 * item.Depth), ' ');
        if (item.Kind != lkValue) {
            // Every end is written as "end", including the ones the walker makes up for blocks
            // left open.
            std::string line = item.Kind == lkEnd ? std::string("end") : item.Line;
            if (binary)
                out.WriteLine(line);
            else
                writeText(pad + line, item.Kind);
            continue;
        }
        if (item.Typed) {
            if (binary) {
                out.BinaryData()->WriteValue(item.Name, item.Value);
                continue;
            }
            std::vector<std::string> lines;
            // Byte arrays are written as Data, other arrays as StrList and everything else as
            // Plain.
            TValueForm form = item.Value.VarType() == (varArray | varByte) ? TValueForm::Data
                              : item.Value.IsArray()                       ? TValueForm::StrList
                                                                           : TValueForm::Plain;
            FormatValueLines(lines, pad, item.Name, item.Value, form);
            if (lines.empty()) lines.push_back(pad + item.Name + " = "); // empty and null
            for (size_t i = 0; i < lines.size(); ++i)
                writeText(lines[i], i == 0 ? lkValue : TextLineKind(lines[i]));
            continue;
        }
        // A text line that is no value line (library contents, stray text) says nothing a
        // reader takes, and the binary form has no record for it.
        if (item.Lines.front().find('=') == std::string::npos) continue;
        for (size_t i = 0; i < item.Lines.size(); ++i) {
            if (binary)
                out.WriteLine(item.Lines[i]);
            else
                out.WriteLine((i == 0 ? pad : pad + "  ") + item.Lines[i]);
        }
    }
}

// --- TProgressBar ---

void TProgressBar::Update(int percent) {
    // A repeated percentage is not redrawn.
    if (!FEnabled || percent == FLast) return;
    FLast = std::clamp(percent, 0, 100);
    constexpr int width = 40;
    // At 50 % the bar is 20 '#' and 20 '.'.
    int filled = FLast * width / 100;
    // The carriage return redraws over the same terminal line.
    std::fprintf(FOut, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), FLast);
    std::fflush(FOut);
}

void TProgressBar::Done() {
    // FLast is set to -1 here, so a second Done writes nothing.
    if (!FEnabled || FLast < 0) return;
    // The drawn bar is at most 47 characters ('[', 40 marks, "] ", three digits and '%'), so 48
    // spaces wipe it.
    std::fprintf(FOut, "\r%*s\r", 48, "");
    std::fflush(FOut);
    FLast = -1;
}

// --- Command line ---

int RunVekTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The plans' own classes (area schemes, zones, light clients ...) are known to every
    // command.
    RegisterMonitorClasses();
    // No arguments print the usage to standard error with exit code 2; --help or -h prints it to
    // standard output with 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << Usage;
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    std::vector<std::string> operands;
    int form = -1;
    TRenderOptions render;
    // Conflicting options are checked only after the whole line is parsed, so their order does not
    // matter.
    bool scaleGiven = false, fitGiven = false, originGiven = false, sizeGiven = false;
    // The value of a render option: "--opt VALUE" or "--opt=VALUE"; false when missing.
    auto optionValue = [&args](size_t& i, const char* name, std::string& value) {
        std::string prefix = std::string(name) + "=";
        if (StartsWith(args[i], prefix)) {
            value = args[i].substr(prefix.size());
            return true;
        }
        if (args[i] != name) return false;
        // An option given last without its value yields an empty value, which each option's own
        // check then rejects.
        if (i + 1 >= args.size()) {
            value.clear();
            return true;
        }
        // The next argument is taken as the value even if it starts with "--": "--scheme
        // --console" asks for a scheme named --console.
        value = args[++i];
        return true;
    };
    auto badValue = [&err](const char* name, const std::string& value, const char* expected) {
        err << "vektool: " << name << " \"" << value << "\": " << expected
            << " (see vektool --help)\n";
        return 2;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        std::string value;
        // Render options are known only to render; given to another command they fall through to
        // the unknown-option branch.
        if (command == "render" && optionValue(i, "--scheme", value)) {
            if (value.empty()) return badValue("--scheme", value, "a scheme name or number");
            render.Scheme = value;
        } else if (command == "render" && optionValue(i, "--scale", value)) {
            int32_t scale = 0;
            if (!TryStrToInt(value, scale) || scale < TVektPanel::MinScale ||
                scale > TVektPanel::MaxScale)
                return badValue("--scale", value, "a whole percentage from 1 to 50000");
            render.Scale = scale;
            scaleGiven = true;
        } else if (command == "render" && optionValue(i, "--fit", value)) {
            int32_t w = 0, h = 0;
            if (!ParseSize(value, w, h))
                return badValue("--fit", value, "WIDTHxHEIGHT in pixels, 1 to 16384 each");
            render.FitWidth = w;
            render.FitHeight = h;
            fitGiven = true;
        } else if (command == "render" && optionValue(i, "--state", value)) {
            if (value.empty()) return badValue("--state", value, "a state file");
            render.StateFile = value;
        } else if (command == "render" && args[i] == "--offline") {
            render.Offline = true;
        } else if (command == "render" && args[i] == "--console") {
            render.Console = true;
        } else if (command == "render" && optionValue(i, "--origin", value)) {
            size_t comma = value.find(',');
            int32_t x = 0, y = 0;
            if (comma == std::string::npos || !TryStrToInt(value.substr(0, comma), x) ||
                !TryStrToInt(value.substr(comma + 1), y))
                return badValue("--origin", value, "X,Y in pixels");
            render.Origin = TPoint(x, y);
            originGiven = true;
        } else if (command == "render" && optionValue(i, "--size", value)) {
            int32_t w = 0, h = 0;
            if (!ParseSize(value, w, h))
                return badValue("--size", value, "WIDTHxHEIGHT in pixels, 1 to 16384 each");
            render.Width = w;
            render.Height = h;
            sizeGiven = true;
        } else if (command == "render" && optionValue(i, "--background", value)) {
            if (!ParseColor(value, render.Background))
                return badValue("--background", value, "#RRGGBB or a colour name");
        } else if (args[i] == "--binary" && command == "convert")
            form = 1;
        else if (args[i] == "--text" && command == "convert")
            form = 0;
        else if (args[i] == "--help") {
            out << Usage;
            return 0;
        } else if (StartsWith(args[i], "--")) {
            err << "vektool: unknown option " << args[i] << " (see vektool --help)\n";
            return 2;
        } else
            operands.push_back(args[i]);
    }
    // 0 marks an unknown command; it is reported only after the options are parsed, so "vektool
    // foo --scale 5" reports --scale as an unknown option.
    size_t wanted =
        command == "dump" || command == "check" ? 1
        : command == "convert" || command == "pack" || command == "unpack" || command == "render"
            ? 2
            : 0;
    if (wanted == 0) {
        err << "vektool: unknown command \"" << command << "\" (see vektool --help)\n";
        return 2;
    }
    if (operands.size() != wanted) {
        err << "vektool: " << command << " takes " << wanted << (wanted == 1 ? " file" : " files")
            << " (see vektool --help)\n";
        return 2;
    }
    if (scaleGiven && fitGiven) {
        err << "vektool: render takes --scale or --fit, not both (see vektool --help)\n";
        return 2;
    }
    if ((originGiven || sizeGiven) && !render.Console) {
        err << "vektool: --origin and --size go with --console (see vektool --help)\n";
        return 2;
    }
    if (render.Offline && render.StateFile.empty()) {
        err << "vektool: --offline goes with --state (see vektool --help)\n";
        return 2;
    }
    // Each command runs only after every usage check has passed.
    try {
        if (command == "render") return Render(operands[0], operands[1], render, out, err);
        if (command == "convert") return Convert(operands[0], operands[1], form, out);
        if (command == "dump") return Dump(operands[0], out);
        if (command == "check") return Check(operands[0], out, err);
        if (command == "pack") return Pack(operands[0], operands[1], out);
        // Unpack is the only command left at this point.
        return Unpack(operands[0], operands[1], out);
    } catch (const EToolError& e) {
        err << "vektool: " << e.Message() << "\n";
    } catch (const Exception& e) {
        // Other errors are put after the first operand, the input file of every command.
        err << "vektool: " << operands[0] << ": " << e.Message() << "\n";
    } catch (const std::bad_alloc&) {
        err << "vektool: " << operands[0] << ": out of memory\n";
    }
    return 1;
}
