// The text form of property values: writing property lines and blocks, reading them back.
#include <new>

#include "platform/SysUtils.h"
#include "vekt/VektProps.h"

namespace {

// A hostile document cannot make one value take all memory.
constexpr size_t kDefaultDataBlockLimit = size_t(256) << 20;
size_t dataBlockLimit = kDefaultDataBlockLimit;

struct TModeGuard {
    TPropList* List;
    ~TModeGuard() {
        if (List) List->EndMode();
    }
};

bool Stored(TPropList* list, TCustomProp& prop, std::string_view subPropName) {
    if (list) return list->IsStored(prop, subPropName);
    return subPropName.empty() ? true : prop.IsSubPropStored(subPropName);
}

// One line as a property writes it. A sub-property's one-line value keeps the tagged value its
// published getter gave, so that the binary form codes that value and not what its text looks
// like.
struct TPropLine {
    std::string Text;
    std::string Name; // of a typed value
    TVariant Value;
    bool Typed = false;
};

void AppendValueLines(std::vector<TPropLine>& out, const std::string& pad, const std::string& name,
                      const TVariant& value, TPropKind kind, bool isSet, bool isSub) {
    TValueForm form = kind == pkStrList ? TValueForm::StrList
                      : kind == pkData  ? TValueForm::Data
                      : isSet           ? TValueForm::Set
                                        : TValueForm::Plain;
    std::vector<std::string> lines;
    FormatValueLines(lines, pad, name, value, form);
    bool typed =
        isSub && lines.size() == 1 && (form == TValueForm::Plain || form == TValueForm::Set);
    for (std::string& line : lines) {
        TPropLine& added = out.emplace_back();
        added.Text = std::move(line);
        if (!typed) continue;
        added.Typed = true;
        added.Name = name;
        // A set goes out as its text, brackets and all, as the text form has it.
        added.Value = isSet ? TVariant("[" + value.AsString() + "]") : value;
    }
}

void AppendPropLines(std::vector<TPropLine>& out, TPropList* list, TCustomProp& prop, bool saveAll,
                     const std::string& name, int indent) {
    std::string pad(static_cast<size_t>(indent), ' ');
    TPropKind kind = prop.GetPropType("");
    if (kind != pkComplex) {
        AppendValueLines(out, pad, name, prop.GetPropValue(""), kind, false, false);
        return;
    }
    std::vector<TPropLine> body;
    const std::vector<TSubPropInfo>& table = prop.Published();
    for (const TSubPropInfo& info : table) {
        if (!saveAll && !Stored(list, prop, info.Name)) continue;
        if (info.Type == TSubPropType::Object) {
            // Nested objects keep their own stored rules even when everything else is written.
            if (TCustomProp* sub = prop.GetSubPropObject(info.Name))
                AppendPropLines(body, list, *sub, false, info.Name, indent + 2);
            continue;
        }
        AppendValueLines(body, pad + "  ", info.Name, prop.GetPropValue(info.Name),
                         prop.GetPropType(info.Name), info.Type == TSubPropType::Set, true);
    }
    if (body.empty()) return;
    out.emplace_back().Text = pad + "property " + name;
    for (TPropLine& line : body)
        out.push_back(std::move(line));
    out.emplace_back().Text = pad + "end";
}

void WritePropLines(TVektFiler& filer, const std::vector<TPropLine>& lines) {
    for (const TPropLine& line : lines) {
        if (line.Typed)
            filer.WriteValueLine(line.Text, line.Name, line.Value);
        else
            filer.WriteLine(line.Text);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsHexText(std::string_view text) {
    for (char c : text)
        if (HexDigit(c) < 0 && c != ' ') return false;
    return true;
}

// Pairs of hexadecimal digits; an odd trailing character is ignored.
void DecodeHexInto(std::string_view hex, std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            throw EConvertError("Invalid hexadecimal data '" + std::string(hex.substr(i, 2)) + "'");
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
}

TVariant ReadStringList(TVektFiler& filer) {
    std::vector<TVariant> items;
    std::string line;
    while (filer.ReadLine(line)) {
        line = TrimRight(line);
        bool last = !line.empty() && line.back() == ')';
        if (last) line = TrimRight(line.substr(0, line.size() - 1));
        if (line.size() >= 2 && line.front() == '\'' && line.back() == '\'')
            items.emplace_back(line.substr(1, line.size() - 2));
        if (last) break;
    }
    return TVariant::Array(std::move(items));
}

// A data block that cannot be held is refused, not left empty: an empty picture or buffer
// would load as if the document said so.
void CheckDataBlockSize(size_t bytes) {
    if (bytes > dataBlockLimit)
        throw EConvertError("Data block larger than " + std::to_string(dataBlockLimit) + " bytes");
}

TVariant ReadDataBlock(TVektFiler& filer, const std::string& firstRest, bool decode) {
    std::vector<uint8_t> bytes;
    auto add = [&](std::string_view hex) {
        if (!decode) return;
        CheckDataBlockSize(bytes.size() + hex.size() / 2);
        try {
            DecodeHexInto(hex, bytes);
        } catch (const std::bad_alloc&) {
            std::vector<uint8_t>().swap(bytes);
            throw EConvertError("Out of memory while reading a data block");
        }
    };
    add(Trim(firstRest));
    std::string line;
    while (filer.ReadLine(line)) {
        line = TrimRight(line);
        bool last = !line.empty() && line.back() == '}';
        if (last) line = TrimRight(line.substr(0, line.size() - 1));
        add(line);
        if (last) break;
    }
    return decode ? TVariant::Bytes(std::move(bytes)) : TVariant();
}

TVariant ReadValue(TVektFiler& filer, std::string_view text, bool decode) {
    if (!text.empty() && text.front() == '(' && text.back() != ')') return ReadStringList(filer);
    if (text == "( )") return TVariant();
    if (!text.empty() && text.front() == '{') {
        if (text.back() != '}') return ReadDataBlock(filer, std::string(text.substr(1)), decode);
        // "{ }", and the one-line blocks the binary form turns its byte values into.
        std::string inner = Trim(std::string_view(text).substr(1, text.size() - 2));
        if (inner.empty()) return TVariant();
        if (IsHexText(inner)) {
            std::vector<uint8_t> bytes;
            std::string digits;
            for (char c : inner)
                if (c != ' ') digits += c;
            if (decode) DecodeHexInto(digits, bytes);
            return TVariant::Bytes(std::move(bytes));
        }
    }
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return TVariant(std::string(text.substr(1, text.size() - 2)));
    return TVariant(std::string(text));
}

// Trim without a copy: the name and value of a line are looked at before anything is kept.
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::string SecondWord(const std::string& line) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return {};
    size_t begin = line.find_first_not_of(' ', space);
    if (begin == std::string::npos) return {};
    size_t end = line.find(' ', begin);
    return Trim(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// The errors of a value that does not fit its property; they get the property and the position.
bool IsValueError(const Exception& e) {
    return dynamic_cast<const EConvertError*>(&e) || dynamic_cast<const EVariantError*>(&e) ||
           dynamic_cast<const EInvalidGraphic*>(&e);
}

void Apply(TPropList* list, TCustomProp& prop, std::string_view subPropName, const TVariant& value,
           TPropRefList* refList) {
    if (list)
        list->LoadValue(prop, subPropName, value, refList);
    else
        prop.SetPropValue(subPropName, value);
}

// A value line "Name = value". With a target, the line addresses it (a sub-property of it when
// `isBlock`); without one, the property of that name in `list`.
void LoadValueLine(TPropList* list, TVektFiler& filer, const std::string& line, TCustomProp* target,
                   bool isBlock, TPropRefList* refList) {
    size_t eq = line.find('=');
    // A record names its property in a key, which may hold what a line cannot tell apart. The
    // view is done with before the value is read: reading may move the filer on.
    std::string_view name =
        filer.RecordCommand() == TVektBinaryData::bcValue ? TrimView(filer.RecordKey(0))
        : eq == std::string::npos                         ? std::string_view()
                                  : TrimView(std::string_view(line).substr(0, eq));
    if (!target && list && !name.empty()) {
        // A list's values come one after the other, in its order: each is looked for where the
        // last one was found. A hint left by another list only costs the search from the start.
        thread_local const TPropList* hintList = nullptr;
        thread_local size_t hint = 0;
        if (hintList != list) {
            hintList = list;
            hint = 0;
        }
        target = list->ByNameFrom(name, hint);
    }
    std::string subPropName = isBlock ? std::string(name) : std::string();
    bool wanted = target && (!isBlock || !name.empty());
    try {
        // A record's value is used where the filer holds it; nothing here reads on before it
        // has been applied.
        TVariant text;
        const TVariant* value = filer.TakeValueInPlace();
        if (!value) {
            text =
                ReadValue(filer,
                          eq == std::string::npos ? std::string_view()
                                                  : TrimView(std::string_view(line).substr(eq + 1)),
                          wanted);
            value = &text;
        } else if (wanted && value->VarType() == (varArray | varByte)) {
            CheckDataBlockSize(value->ByteArray().size());
        }
        if (wanted) Apply(list, *target, subPropName, *value, refList);
    } catch (Exception& e) {
        if (wanted && IsValueError(e))
            e.SetMessage(e.Message() + " (property " + target->QualifiedName(subPropName) + ", " +
                         filer.Where() + ")");
        throw;
    }
}

// The name a "property" line or record opens a block for.
std::string BlockName(TVektFiler& filer, const std::string& line) {
    if (filer.RecordCommand() == TVektBinaryData::bcProperty) return Trim(filer.RecordKey(0));
    return SecondWord(line);
}

void LoadBlock(TPropList* list, TVektFiler& filer, TCustomProp& prop, TPropRefList* refList) {
    std::string line;
    while (filer.NextLine(line)) {
        switch (filer.LineKind(line)) {
        case lkEnd: return;
        case lkProperty:
            if (TCustomProp* sub = prop.GetSubPropObject(BlockName(filer, line)))
                LoadBlock(list, filer, *sub, refList);
            else
                filer.SkipBlock();
            continue;
        // An object inside a property block is not ours to read; its "end" must not close ours.
        case lkObject: filer.SkipBlock(); continue;
        default: LoadValueLine(list, filer, line, &prop, true, refList); continue;
        }
    }
}

} // namespace

size_t SetPropDataBlockLimit(size_t bytes) {
    size_t previous = dataBlockLimit;
    dataBlockLimit = bytes;
    return previous;
}

TVariant ReadPropValueText(TVektFiler& filer, const std::string& valueText) {
    return ReadValue(filer, valueText, true);
}

void TPropList::SaveProp(TVektFiler& filer, TCustomProp& prop, bool saveAll,
                         const std::string& name, int indent) {
    BeginSaving();
    TModeGuard guard{this};
    if (!saveAll && ((prop.Style() & propNotStored) || !IsStored(prop, ""))) return;
    std::vector<TPropLine> lines;
    AppendPropLines(lines, this, prop, saveAll, name, indent);
    WritePropLines(filer, lines);
}

void TPropList::SaveAll(TVektFiler& filer, int indent, bool saveAll) {
    for (size_t i = 0; i < FItems.size(); ++i) {
        // One not made yet is at its default, which is not written.
        if (!FItems[i].Prop() && !saveAll) continue;
        TCustomProp* prop = MakeAt(i);
        SaveProp(filer, *prop, saveAll, prop->Name(), indent);
    }
}

void TPropList::LoadProp(TVektFiler& filer, const std::string& firstLine, TPropRefList* refList) {
    BeginLoading();
    TModeGuard guard{this};
    switch (filer.LineKind(firstLine)) {
    case lkEnd: return;
    case lkProperty:
        if (TCustomProp* prop = ByName(BlockName(filer, firstLine)))
            LoadBlock(this, filer, *prop, refList);
        else
            filer.SkipBlock();
        return;
    default: LoadValueLine(this, filer, firstLine, nullptr, false, refList); return;
    }
}

void TPropList::LoadValue(TCustomProp& prop, std::string_view subPropName, const TVariant& value,
                          TPropRefList* refList) {
    if ((prop.RootProp().Style() & propDeferredLoad) && refList && !IsResolving()) {
        refList->Add(prop, subPropName, value);
        return;
    }
    prop.SetPropValue(subPropName, value);
}

void TPropList::SavePropState(TStream& stream, TCustomProp& prop) {
    TVektFiler filer(stream);
    std::string name = prop.Name();
    if (name.empty() || IsReservedName(name)) name = "Value";
    TPropList* list = prop.OwnerList();
    if (list) list->BeginSaving();
    TModeGuard guard{list};
    std::vector<TPropLine> lines;
    AppendPropLines(lines, list, prop, true, name, 0);
    WritePropLines(filer, lines);
}

void TPropList::LoadPropState(TStream& stream, TCustomProp& prop) {
    TVektFiler filer(stream);
    std::string line;
    if (!filer.ReadLine(line)) return;
    TPropList* list = prop.OwnerList();
    if (list) list->BeginLoading();
    TModeGuard guard{list};
    if (IsKeywordLine(line, "property"))
        LoadBlock(list, filer, prop, nullptr);
    else
        LoadValueLine(list, filer, line, &prop, false, nullptr);
}

bool TPropList::AssignProp(TCustomProp& target, TCustomProp& source) {
    if (target.IsReadOnly()) return false;
    TMemoryStream stream;
    SavePropState(stream, source);
    stream.SetPosition(0);
    LoadPropState(stream, target);
    return true;
}
