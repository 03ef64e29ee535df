#pragma once

// guardsim as its own program for the tests that talk to it over loopback.

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

// The simulator as its own program, as a site runs it: its alarm-panel objects must not share
// this process's look-up tables by id with the console's, where a panel frees the zones it
// finds there, the server's too.
class TGuardSimProcess {
public:
    TGuardSimProcess(const std::string& folder, const nlohmann::ordered_json& site)
        : FLog(folder + "/guardsim.log") {
        const std::string siteFile = folder + "/site.json";
        const std::string portFile = folder + "/port";
        std::ofstream(siteFile) << site.dump();
        const std::string program = GC_BINARY_DIR "/tools/guardsim/guardsim";
        std::vector<std::string> args = {program, "--port", "0",         "--port-file", portFile,
                                         "--log", FLog,     "--seconds", "60",          siteFile};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            FPid = -1;
        // Written once it listens; whole when its line has ended.
        for (int i = 0; i < 500 && FPid > 0 && Port == 0; ++i) {
            std::ifstream in(portFile);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (!text.empty() && text.back() == '\n')
                Port = static_cast<unsigned>(std::stoul(text));
            else
                ::usleep(10000);
        }
    }
    ~TGuardSimProcess() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    TGuardSimProcess(const TGuardSimProcess&) = delete;
    TGuardSimProcess& operator=(const TGuardSimProcess&) = delete;

    // The lines the clients sent but their polls, in order, from the conversation log
    // ("hh:mm:ss.mmm #session <- line").
    std::vector<std::string> ReceivedLines() const {
        std::vector<std::string> lines;
        std::ifstream in(FLog);
        for (std::string line; std::getline(in, line);) {
            size_t arrow = line.find(" <- ");
            if (arrow != std::string::npos) lines.push_back(line.substr(arrow + 4));
        }
        return lines;
    }
    // Conversations begun: one a connection.
    int Sessions() const {
        int sessions = 0;
        std::ifstream in(FLog);
        for (std::string line; std::getline(in, line);)
            sessions += line.find(" -- client connected") != std::string::npos;
        return sessions;
    }
    unsigned Port = 0;

private:
    std::string FLog;
    pid_t FPid = -1;
};
