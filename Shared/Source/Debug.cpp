/*
 * Hands diagnostic lines to the process-wide debug pipe, formatting printf-style arguments into
 * text first when asked.
 */
#include "Shared/Source/Debug.h"

#include <cstdarg>

#include "Shared/Source/DebugPipe.h"
#include "platform/SysUtils.h"

void DebugLog(const std::string& text) {
    TDebugPipe::Instance().Write(text);
}

void DebugLogFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    DebugLog(text);
}
