/*
 * Keeps clipboard contents in process memory and sends callers either to this built-in clipboard
 * or to one installed through SetClipboard. Each setter clears everything first, so the clipboard
 * holds one kind of content at a time. Pictures are cloned on the way in and on the way out, so
 * the caller and the clipboard never share a bitmap.
 */
#include "platform/Clipboard.h"

bool TMemoryClipboard::GetFormat(const std::string& format, std::string& data) {
    auto it = FFormats.find(format);
    if (it == FFormats.end()) return false;
    data = it->second;
    return true;
}

void TMemoryClipboard::SetFormat(const std::string& format, const std::string& data) {
    Clear();
    FFormats[format] = data;
}

void TMemoryClipboard::SetText(const std::string& text) {
    Clear();
    FText = text;
    FHasText = true;
}

namespace {

std::unique_ptr<TBitmap> CopyOf(const TBitmap& bitmap) {
    return std::unique_ptr<TBitmap>(static_cast<TBitmap*>(bitmap.Clone().release()));
}

} // namespace

std::unique_ptr<TBitmap> TMemoryClipboard::GetPicture() {
    return FPicture ? CopyOf(*FPicture) : nullptr;
}

void TMemoryClipboard::SetPicture(const TBitmap& picture) {
    Clear();
    FPicture = CopyOf(picture);
}

void TMemoryClipboard::Clear() {
    FFormats.clear();
    FText.clear();
    FHasText = false;
    FPicture.reset();
}

namespace {

IClipboard*& Installed() {
    static IClipboard* installed = nullptr;
    return installed;
}

} // namespace

// The built-in clipboard is created on the first call. It is the answer whenever nothing is
// installed, including after SetClipboard(nullptr).
IClipboard& Clipboard() {
    static TMemoryClipboard builtIn;
    IClipboard* installed = Installed();
    return installed ? *installed : builtIn;
}

IClipboard* SetClipboard(IClipboard* clipboard) {
    IClipboard* previous = Installed();
    Installed() = clipboard;
    return previous;
}
