/*
 * Builds and writes the operator log's lines, each one JSON object ending in a newline. The
 * constructor sets Clock to the UTC time text and Console to standard error. Event formats a line
 * only when the open file or the console will take it, and flushes each write. FormatLine is
 * static and takes the time as text, so a line can be built without a clock or any output.
 */
#include "app/OperatorLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    // The loop reads bytes as unsigned char so that bytes from 0x80 up cannot compare as negative
    // and fall into the c < 0x20 branch.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

} // namespace

// The match is exact and case-sensitive, so "Info" fails. On false the level argument is left
// untouched.
bool ParseLogLevel(std::string_view text, TLogLevel& level) {
    static constexpr std::pair<std::string_view, TLogLevel> names[] = {
        {"debug", TLogLevel::Debug},
        {"info", TLogLevel::Info},
        {"warning", TLogLevel::Warning},
        {"error", TLogLevel::Error}};
    for (const auto& [name, value] : names)
        if (text == name) {
            level = value;
            return true;
        }
    return false;
}

std::string UtcTimeText() {
    auto now = std::chrono::system_clock::now();
    // The clock is read once, so the seconds and the fraction come from the same instant. For
    // example, 5123 ms gives 5 seconds and ".123".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

TOperatorLog::TOperatorLog()
    : Clock(UtcTimeText)
    , Console([](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }) {}

TOperatorLog::~TOperatorLog() {
    if (FFile) std::fclose(FFile);
}

bool TOperatorLog::OpenFile(const std::string& path, std::string& error) {
    // "a" appends and creates the file when it is missing. "e" is the glibc flag for
    // close-on-exec.
    FILE* file = std::fopen(path.c_str(), "ae");
    if (!file) {
        error = "cannot open the operator log " + path + ": " + std::strerror(errno);
        return false;
    }
    // The previous file is closed only after the new one has opened. If the open fails, logging
    // goes on to the old file.
    if (FFile) std::fclose(FFile);
    FFile = file;
    return true;
}

std::string TOperatorLog::FormatLine(std::string_view time, std::string_view event,
                                     std::initializer_list<TLogField> fields) {
    std::string line = "{\"time\":";
    AppendJsonString(line, time);
    line += ",\"event\":";
    AppendJsonString(line, event);
    for (const TLogField& field : fields) {
        line += ',';
        AppendJsonString(line, field.Name);
        line += ':';
        // The alternatives follow the variant's order of bool, int64_t and string, so std::get in
        // the last branch always finds a string.
        if (auto* flag = std::get_if<bool>(&field.Value))
            line += *flag ? "true" : "false";
        else if (auto* number = std::get_if<int64_t>(&field.Value))
            line += std::to_string(*number);
        else
            AppendJsonString(line, std::get<std::string>(field.Value));
    }
    line += "}\n";
    return line;
}

void TOperatorLog::Event(TLogLevel level, std::string_view event,
                         std::initializer_list<TLogField> fields) {
    // The comparison uses the enum order Debug < Info < Warning < Error. An empty Console function
    // turns console output off.
    bool toConsole = level >= FConsoleLevel && Console;
    // A line nobody receives is not worth its formatting: status events come by the thousand.
    if (!FFile && !toConsole) return;
    // With Clock cleared, the line carries "time":"".
    std::string line = FormatLine(Clock ? Clock() : std::string(), event, fields);
    if (FFile) {
        std::fputs(line.c_str(), FFile);
        // Each line is flushed as soon as it is written, so a crash loses no line that has already
        // been logged.
        std::fflush(FFile);
    }
    if (toConsole) Console(line);
}
