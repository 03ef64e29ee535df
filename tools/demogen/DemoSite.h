#pragma once

#include <map>
#include <string>

// The demo site: a three-storey office building drawn as area schemes, its monitored objects
// and one operator shift for guardsim to play. Everything is made from the tables in
// DemoSite.cpp, so the drawing, the objects and the scenario cannot disagree about an id.
//
// The result is the files of demo/ by name ("plan.vekt", "site.json" ...), byte for byte as
// they are committed; generating twice gives the same bytes.
std::map<std::string, std::string> GenerateDemoSite();

// The length of the shift in milliseconds, from the console's login to the end of its last
// event after the connection has come back.
int DemoShiftMs();
