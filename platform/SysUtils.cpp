/*
 * Implements the platform string helpers: printf-style formatting, integer and boolean parsing,
 * locale-independent floating-point text, ASCII-only case handling, the local time as an OLE date,
 * a replaceable handler for escaped exceptions and the login user name. Every integer parser goes
 * through ParseInteger with its own range, and each raising variant wraps its Try counterpart.
 */
#include "platform/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // A null buffer makes vsnprintf return only the length needed; it reads from a copy because
    // the va_list is used up by each pass.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length));
        // The extra byte is the terminator, which std::string has room for at data()[size()]; a
        // zero or negative length (an encoding error) gives an empty string.
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

namespace {

// Only spaces and tabs may lead, the sign comes before any "$" or "0x" prefix, and no trailing
// character is allowed, so "-0x10" gives -16 while "12 " fails.
bool ParseInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16, ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16, i += 2;
    }
    // A sign or prefix without digits, such as "-" or "$", is refused.
    if (i == text.size()) return false;
    // Accumulate negatively so the most negative value parses without overflow.
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // This keeps result * base - digit at or above the minimum, since the division rounds
        // toward zero. In base 10 with digit 8 the bound is -922337203685477580, so exactly
        // -9223372036854775808 is reached and nothing below.
        if (result < (std::numeric_limits<int64_t>::min() + digit) / base) return false;
        result = result * base - digit;
    }
    if (!negative) {
        // "9223372036854775808" accumulates to the minimum, which has no positive counterpart, so
        // only its negative form parses.
        if (result == std::numeric_limits<int64_t>::min()) return false;
        result = -result;
    }
    // The range is checked only after the full parse, so TryStrToInt refuses "2147483648" while
    // TryStrToInt64 accepts it; value is left untouched on failure.
    if (result < minimum || result > maximum) return false;
    value = result;
    return true;
}

} // namespace

bool TryStrToInt64(std::string_view text, int64_t& value) {
    return ParseInteger(text, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), value);
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t wide;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), wide))
        return false;
    // The narrowing cannot lose bits because ParseInteger has already checked the 32-bit range.
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value;
    if (!TryStrToInt64(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

bool TryStrToBool(std::string_view text, bool& value) {
    if (SameText(text, "True")) {
        value = true;
        return true;
    }
    if (SameText(text, "False")) {
        value = false;
        return true;
    }
    int64_t number;
    // Any integer form counts: "0" is false, while "-1" and "$FF" are true.
    if (TryStrToInt64(text, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

bool StrToBool(std::string_view text) {
    bool value;
    if (!TryStrToBool(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
    return value;
}

namespace {
bool IsBlank(char c) {
    // The cast makes bytes from 0x80 upward non-blank, so UTF-8 text keeps its multibyte
    // characters.
    return static_cast<unsigned char>(c) <= ' ';
}
} // namespace

std::string TrimLeft(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    return std::string(text.substr(begin));
}

std::string TrimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Letters are folded to upper case and bytes compared unsigned; when one string is a prefix of the
// other, the shorter sorts first, so "ab" comes before "ABC".
int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

double Now() {
    timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    tm local;
    localtime_r(&seconds, &local);
    // Days from 1899-12-30 to 1970-01-01 are 25569; shift by the local offset first.
    double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) + now.tv_usec / 1e6;
    return 25569.0 + localSeconds / 86400.0;
}

std::string FloatToStrDot(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
        // Leading zeros go but one digit stays, so "e+20" becomes "E20" and "e-07" becomes "E-7".
        while (exponent.size() > 1 && exponent[0] == '0')
            exponent.erase(0, 1);
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
    }
    return text;
}

std::string FloatToStrFixedDot(double value, int decimals) {
    if (!std::isfinite(value)) return FloatToStrDot(value);
    char buffer[400];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // When the digits do not fit the buffer, as with a large decimals count, the general format is
    // written instead.
    if (result.ec != std::errc()) return FloatToStrDot(value);
    std::string text(buffer, result.ptr);
    // "-0.000" reads as a negative number that is not there.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

bool TryStrToFloatDot(std::string_view text, double& value) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    std::string_view body = text.substr(begin, end - begin);
    // from_chars takes no "+", so one is stripped here; a second, as in "++1", or nothing after it
    // is refused.
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    if (body.empty() || body[0] == '+') return false;
    // from_chars would take "inf" and "nan"; only digits, ".", a sign and an exponent may pass.
    for (char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    double parsed = 0;
    auto result = std::from_chars(body.data(), body.data() + body.size(), parsed);
    // The whole body must be consumed, so "1-2" fails where parsing stops at the "-"; overflowing
    // input such as "1e999" is refused too.
    if (result.ec != std::errc() || result.ptr != body.data() + body.size() ||
        !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

namespace {
void DefaultApplicationExceptionHandler(const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
}
// A plain global, read and replaced without synchronisation.
TApplicationExceptionHandler applicationExceptionHandler = DefaultApplicationExceptionHandler;
} // namespace

void ApplicationHandleException(const std::exception& error) {
    if (applicationExceptionHandler) applicationExceptionHandler(error);
}

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
    TApplicationExceptionHandler previous = applicationExceptionHandler;
    // A null handler restores the default, so ApplicationHandleException always has one to call;
    // the previous one is returned so a caller can put it back.
    applicationExceptionHandler = handler ? handler : DefaultApplicationExceptionHandler;
    return previous;
}

std::string GetLoginUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf reports -1 when the system sets no limit, and then 16384 bytes are used; the lookup
    // is by effective user id, falling back to $USER when no entry or an empty name is found.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}
