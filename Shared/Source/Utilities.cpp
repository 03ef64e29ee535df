/*
 * Small helpers shared across the program: tick-counter arithmetic, joining text with a separator,
 * the build's version numbers, and TIntegerList, a list of 32-bit integers kept either in
 * insertion order or, when sorted, ascending with binary search. In sorted mode Add places each
 * value at its lower_bound position and the duplicate setting decides what happens to equal
 * values, while Insert and Move are refused. IndexOf and Remove search by halving or linearly
 * depending on the mode. The text and stream loaders clear the list and refill it through Add, so
 * they follow the sorting and duplicate rules too.
 */
#include "Shared/Source/Utilities.h"

#include <algorithm>
#include <cstring>

#include "Shared/Source/Debug.h"
#include "Version.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/Ticks.h"

uint32_t ElapsedTicks(uint32_t since) {
    // Unsigned subtraction works modulo 2^32, so a counter wrap between the two readings still
    // gives the true difference.
    return GetTickCount() - since;
}

bool TicksPassed(uint32_t since, uint32_t interval) {
    // Strictly greater: an interval of 0 passes only once at least one tick has gone by.
    return ElapsedTicks(since) > interval;
}

// A separator goes only between items. With separator ", ", "a" plus "b" gives "a, b". "a, " plus
// "b" also gives "a, b", because the text already ends with the separator. Empty text takes the
// item alone.
void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator) {
    if (text.empty()) {
        text = item;
    } else if (text.size() >= separator.size() &&
               std::string_view(text).substr(text.size() - separator.size()) == separator) {
        text += item;
    } else {
        text += separator;
        text += item;
    }
}

void GetOwnFileVersion(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build) {
    major = GC_VERSION_MAJOR;
    minor = GC_VERSION_MINOR;
    release = GC_VERSION_RELEASE;
    build = GC_VERSION_BUILD;
}

// --- TIntegerList ---

namespace {

[[noreturn]] void IndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", index));
}

} // namespace

int32_t TIntegerList::Items(int index) const {
    if (index < 0 || index >= Count()) IndexError(index);
    return FItems[static_cast<size_t>(index)];
}

// In a sorted list Find gives the lower_bound index, so for [10, 20, 30] adding 25 inserts at 2.
// An equal value under any duplicate setting other than ignore or error gets the new one inserted
// before it.
int TIntegerList::Add(int32_t value) {
    if (!FSorted) {
        FItems.push_back(value);
        return Count() - 1;
    }
    int index;
    if (Find(value, index)) {
        if (FDuplicates == dupIgnore) return index;
        if (FDuplicates == dupError)
            throw EListError(Format("List does not allow duplicates ($0%x)", unsigned(value)));
    }
    FItems.insert(FItems.begin() + index, value);
    return index;
}

void TIntegerList::Insert(int index, int32_t value) {
    if (FSorted) throw EListError("Cannot insert element in sorted list.");
    // An index equal to Count is allowed and appends.
    if (index < 0 || index > Count()) IndexError(index);
    FItems.insert(FItems.begin() + index, value);
}

void TIntegerList::Delete(int index) {
    if (index < 0 || index >= Count()) IndexError(index);
    FItems.erase(FItems.begin() + index);
}

void TIntegerList::Move(int from, int to) {
    if (FSorted) throw EListError("Cannot move elements in sorted list.");
    if (from == to) return;
    if (from < 0 || from >= Count()) IndexError(from);
    if (to < 0 || to >= Count()) IndexError(to);
    // Erasing first makes to the final index: [10, 20, 30] with from 0 and to 2 gives [20, 30,
    // 10].
    int32_t value = FItems[static_cast<size_t>(from)];
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, value);
}

// Throws EAssertionFailed on an unsorted list; callers that may hold an unsorted list go through
// IndexOf.
bool TIntegerList::Find(int32_t value, int& index) const {
    if (!FSorted)
        throw EAssertionFailed(Format(
            "Find only works on sorted lists! (Shared/Source/Utilities.cpp, line %d)", __LINE__));
    auto it = std::lower_bound(FItems.begin(), FItems.end(), value);
    index = static_cast<int>(it - FItems.begin());
    return it != FItems.end() && *it == value;
}

int TIntegerList::IndexOf(int32_t value) const {
    if (FSorted) {
        int index;
        return Find(value, index) ? index : -1;
    }
    auto it = std::find(FItems.begin(), FItems.end(), value);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

int TIntegerList::Remove(int32_t value) {
    int index = IndexOf(value);
    if (index >= 0) Delete(index);
    return index;
}

void TIntegerList::SetSorted(bool value) {
    if (value == FSorted) return;
    if (value) std::sort(FItems.begin(), FItems.end());
    FSorted = value;
}

// Every value is followed by the separator, the last one included.
std::string TIntegerList::AsText(std::string_view separator) const {
    std::string text;
    for (int32_t value : FItems) {
        text += IntToStr(value);
        text += separator;
    }
    return text;
}

void TIntegerList::SetText(std::string_view text) {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        // Lines end at CR, LF or CR LF, and a CR LF pair is skipped as one break. Each line is
        // parsed with StrToInt and passed through Add.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        Add(StrToInt(text.substr(start, end - start)));
        start = end;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
}

// Values are raw 4-byte integers in host byte order, as SaveToStream writes them. Short reads are
// retried until a value is complete.
bool TIntegerList::LoadFromStream(TStream& stream) {
    Clear();
    for (;;) {
        uint8_t bytes[4];
        int64_t got = 0;
        while (got < 4) {
            int64_t n = stream.Read(bytes + got, 4 - got);
            if (n <= 0) break;
            got += n;
        }
        // A clean end between values is success. A trailing partial value returns false and keeps
        // the values read so far.
        if (got == 0) return true;
        if (got < 4) return false;
        int32_t value;
        std::memcpy(&value, bytes, 4);
        Add(value);
    }
}

void TIntegerList::SaveToStream(TStream& stream) const {
    if (!FItems.empty())
        stream.WriteBuffer(FItems.data(), static_cast<int64_t>(FItems.size() * sizeof(int32_t)));
}
