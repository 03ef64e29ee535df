#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// The operator log: one JSON object a line for every thing the operator would notice (the
// window shown or hidden, the tray icon and its hint, dialogs with their texts, the connection
// state ...), for tests and support engineers. Each line holds "time" (UTC, ISO 8601 with
// milliseconds), "event" (the kind of thing), then the event's own fields in a fixed order.
// The format is stable: fields may be added, never renamed or removed.
//
// Every line goes to the log file, when one is open, and to standard error (the journal of a
// session service) when its level is at or above the chosen one. Use it from the
// user-interface thread.
enum class TLogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warning" or "error"; false for anything else.
bool ParseLogLevel(std::string_view text, TLogLevel& level);

struct TLogField {
    TLogField(std::string_view name, bool value)
        : Name(name)
        , Value(value) {}
    TLogField(std::string_view name, int64_t value)
        : Name(name)
        , Value(value) {}
    TLogField(std::string_view name, int value)
        : Name(name)
        , Value(static_cast<int64_t>(value)) {}
    TLogField(std::string_view name, uint32_t value)
        : Name(name)
        , Value(static_cast<int64_t>(value)) {}
    TLogField(std::string_view name, std::string_view value)
        : Name(name)
        , Value(std::string(value)) {}
    TLogField(std::string_view name, const char* value)
        : Name(name)
        , Value(std::string(value)) {}
    TLogField(std::string_view name, const std::string& value)
        : Name(name)
        , Value(value) {}

    std::string_view Name;
    std::variant<bool, int64_t, std::string> Value;
};

class TOperatorLog {
public:
    TOperatorLog();
    ~TOperatorLog();
    TOperatorLog(const TOperatorLog&) = delete;
    TOperatorLog& operator=(const TOperatorLog&) = delete;

    // Appends to the file from now on (created when missing). False, and why in error, when it
    // cannot be opened; the log then carries on without it.
    bool OpenFile(const std::string& path, std::string& error);
    void SetConsoleLevel(TLogLevel level) { FConsoleLevel = level; }
    TLogLevel ConsoleLevel() const { return FConsoleLevel; }

    void Event(TLogLevel level, std::string_view event,
               std::initializer_list<TLogField> fields = {});
    void Info(std::string_view event, std::initializer_list<TLogField> fields = {}) {
        Event(TLogLevel::Info, event, fields);
    }

    // The line for an event; time is the "time" field's text.
    static std::string FormatLine(std::string_view time, std::string_view event,
                                  std::initializer_list<TLogField> fields);

    // Seams for tests: the time text and where console lines go (standard error by default).
    std::function<std::string()> Clock;
    std::function<void(const std::string& line)> Console;

private:
    FILE* FFile = nullptr;
    TLogLevel FConsoleLevel = TLogLevel::Warning;
};

// The current UTC time as "2026-12-13T06:59:01.123Z".
std::string UtcTimeText();
