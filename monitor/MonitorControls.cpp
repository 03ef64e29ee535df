#include "monitor/MonitorControls.h"

#include <array>

bool IsMonitorDisplay(TVektControl* control) {
    return QueryControl<IMonitorControl>(control) || QueryControl<IControlHover>(control) ||
           QueryControl<IControlClick>(control);
}

std::vector<std::string>& MonitorObjectList(TMonitorObjectKind kind) {
    static std::array<std::vector<std::string>, 4> lists;
    return lists[static_cast<size_t>(kind)];
}

int IndexOfObjectId(const std::vector<std::string>& lines, int32_t id) {
    const std::string key = std::to_string(id);
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t eq = lines[i].find('=');
        if (lines[i].compare(0, eq, key) == 0 &&
            (eq == std::string::npos ? lines[i].size() : eq) == key.size())
            return static_cast<int>(i);
    }
    return -1;
}
