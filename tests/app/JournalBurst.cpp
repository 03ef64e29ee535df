// A process that writes journal entries in bursts until it is killed: the crash test kills it
// with SIGKILL mid-burst and checks the file it leaves. After each commit it writes
// "committed N" to standard output, N being the entries committed so far, numbered 1 to N in
// their text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/Journal.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_burst JOURNAL BURST\n");
        return 2;
    }
    TJournal::TOptions options;
    options.Path = argv[1];
    options.OnFault = [](const std::string& error) {
        std::fprintf(stderr, "journal_burst: %s\n", error.c_str());
        std::_Exit(1);
    };
    TJournal journal(std::move(options));
    const int burst = std::atoi(argv[2]);
    for (int64_t next = 1;;) {
        for (int i = 0; i < burst; ++i, ++next) {
            TJournalEntry entry;
            entry.Kind = TJournalKind::Zone;
            entry.ObjectId = static_cast<int32_t>(next % 1000);
            entry.ObjectName = "Zone " + std::to_string(next % 1000);
            entry.State = next % 2 ? "open" : "closed";
            entry.Text = std::to_string(next);
            journal.Add(std::move(entry));
        }
        journal.Flush();
        std::string line = "committed " + std::to_string(journal.Written()) + "\n";
        // Unbuffered: what the test reads was committed before it was written.
        if (::write(1, line.data(), line.size()) < 0) return 1;
    }
}
