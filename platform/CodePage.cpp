/*
 * Converts between text in the single-byte Windows-1252 code page and UTF-8. Bytes below 0x80 and
 * from 0xA0 up map to the code point of the same value; the 32 bytes between go through HighTable
 * in both directions. Malformed UTF-8 and characters the code page lacks both become '?'.
 */
#include "platform/CodePage.h"

#include <cstdint>

namespace {

// 0x80..0x9F of Windows-1252; the undefined positions keep their C1 control value.
constexpr char16_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Encodes one code point in one to four bytes; for example, 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6)
// followed by 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed
// (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, rather than being read past
    // the end.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // The check runs after the value is assembled, so an overlong form such as C0 80, which
    // assembles to 0, fails against its minimum of 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

char32_t AnsiCharToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return HighTable[byte - 0x80];
    return byte;
}

char UnicodeToAnsiChar(char32_t code) {
    // Code points that equal their byte need no search. Anything else is looked up in HighTable,
    // and a code point the table lacks becomes '?'.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    for (int k = 0; k < 32; ++k)
        if (HighTable[k] == code) return static_cast<char>(0x80 + k);
    return '?';
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // ASCII bytes copy through unchanged and other bytes grow to two or three UTF-8 bytes, so the
    // output is at least as long as the input.
    out.reserve(ansi.size());
    for (char c : ansi) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            AppendUtf8(out, AnsiCharToUnicode(byte));
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        char32_t code;
        size_t length = DecodeUtf8(utf8, i, code);
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out += UnicodeToAnsiChar(code);
            i += length;
        }
    }
    return out;
}
