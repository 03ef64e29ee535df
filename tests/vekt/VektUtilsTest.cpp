/*
 * Exercises TNotifyLink, TIdPool and TVektFiler through their public calls. The link tests watch
 * traffic through TLog, which turns each OnNotify call on a watched link into a
 * "receiver<-sender:kind" string, and compare those strings in arrival order. They cover two-way
 * subscription counts, receivers that throw, the order of destruction notices, and callbacks that
 * free links while a walk is under way. The pool tests read used ids back as merged ranges. The
 * filer tests feed text through WriteText into a TMemoryStream and check line splitting, code-page
 * conversion, keyword classification, progress reports, block skipping and writing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PropText.h"
#include "platform/SysUtils.h"
#include "vekt/VektUtils.h"

namespace {

// Collects "receiver<-sender:kind" for every notification the links it watches receive.
struct TLog {
    std::vector<std::string> Lines;
    // Replaces whatever OnNotify handler the link had. The sender's Owner is the char array that
    // link was built with, so its one-letter name appears in each logged line.
    void Watch(TNotifyLink& link, const std::string& name) {
        link.OnNotify = [this, name](TNotifyLink&, TNotifyLink& sender, const TNotifyInfo& info) {
            Lines.push_back(name + "<-" + static_cast<const char*>(sender.Owner()) + ":" +
                            std::to_string(info.Kind));
        };
    }
};

// Global so that RecordHandled, a plain function that can be installed as the application
// exception handler, has somewhere to store the messages. Tests clear it before use.
std::vector<std::string> handled;
void RecordHandled(const std::exception& e) {
    handled.push_back(e.what());
}

} // namespace

// Subscribe keeps a count on the subscribing side and a back entry at count 0 on the other side.
// CountOf returns -1 once neither direction is left. Trace: two Subscribe calls give 2, the first
// Unsubscribe leaves 1, and the second removes the entries on both sides.
TEST(NotifyLink, SubscriptionsAreTwoWayWithCounts) {
    char a[] = "a", b[] = "b";
    TNotifyLink sender(a), listener(b);
    sender.Subscribe(listener);
    sender.Subscribe(listener);
    EXPECT_EQ(sender.CountOf(listener), 2);
    EXPECT_EQ(listener.CountOf(sender), 0); // back entry: nothing flows from listener to sender
    sender.Unsubscribe(listener);
    EXPECT_EQ(sender.CountOf(listener), 1);
    sender.Unsubscribe(listener);
    EXPECT_EQ(sender.CountOf(listener), -1);
    EXPECT_EQ(listener.CountOf(sender), -1);

    // Mutual subscriptions: dropping one direction keeps the pair for the other.
    sender.Subscribe(listener);
    listener.Subscribe(sender);
    sender.Unsubscribe(listener);
    EXPECT_EQ(sender.CountOf(listener), 0);
    EXPECT_EQ(listener.CountOf(sender), 1);
    // A link without an owner is refused when it is built. The try block builds one again only to
    // read the exception's message text.
    EXPECT_THROW(TNotifyLink(nullptr), Exception);
    try {
        TNotifyLink orphan(nullptr);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Owner must exist");
    }
}

// PropNotify walks the sender's peers. A receiver that throws is handed to the application
// exception handler, and the walk goes on to the next receiver. z subscribed to the sender, not
// the other way round, so the sender's entry for z has count 0 and z is not called. x is called
// before y because it subscribed first.
TEST(NotifyLink, NotifiesPositiveCountsAndSurvivesFailingReceivers) {
    char s[] = "s", x[] = "x", y[] = "y", z[] = "z";
    TLog log; // outlives the links: they report their own destruction to it
    TNotifyLink sender(s), first(x), second(y), backOnly(z);
    log.Watch(first, "x");
    log.Watch(second, "y");
    log.Watch(backOnly, "z");
    sender.Subscribe(first);
    sender.Subscribe(second);
    backOnly.Subscribe(sender); // sender only holds a back entry for z
    first.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo&) {
        log.Lines.push_back("x throws");
        throw Exception("receiver failed");
    };
    handled.clear();
    // The previous handler is kept so it can be put back. RecordHandled stays installed only for
    // the one PropNotify call.
    TApplicationExceptionHandler previous = SetApplicationExceptionHandler(RecordHandled);
    sender.PropNotify(nullptr, false);
    first.OnNotify = nullptr; // it would throw again when it goes away
    SetApplicationExceptionHandler(previous);
    // Kind 3 is what this PropNotify call delivers. x has no logged "<-" line because the throwing
    // handler replaced its logging one.
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"x throws", "y<-s:3"}));
    EXPECT_EQ(handled, (std::vector<std::string>{"receiver failed"}));
}

// Destroying a link first calls its own OnNotify, with the link as both receiver and sender. It
// then tells each peer, newest subscription first, whichever direction the subscription runs: c
// (subscribed last), then b (only a back entry), then a. Each peer then drops its entry for the
// sender, so all three end with no peers.
TEST(NotifyLink, DestroyGoesToOwnCallbackThenPeersNewestFirst) {
    char s[] = "s", a[] = "a", b[] = "b", c[] = "c";
    TLog log;
    auto sender = std::make_unique<TNotifyLink>(s);
    TNotifyLink pa(a), pb(b), pc(c);
    log.Watch(*sender, "s");
    log.Watch(pa, "a");
    log.Watch(pb, "b");
    log.Watch(pc, "c");
    sender->Subscribe(pa);
    pb.Subscribe(*sender); // only a back entry on the sender's side: still told
    sender->Subscribe(pc);
    // reset destroys the sender while its peers are still alive, so every destruction notice is
    // sent during this call.
    sender.reset();
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"s<-s:1", "c<-s:1", "b<-s:1", "a<-s:1"}));
    EXPECT_EQ(pa.PeerCount() + pb.PeerCount() + pc.PeerCount(), 0);
}

// The walk must cope with links destroyed by a callback. killer is notified first and frees victim
// before victim's turn comes. victim therefore hears only its own destruction notice, and the
// sender is left with one peer.
TEST(NotifyLink, CallbacksMayFreePeersAndTheSenderWhileItWalks) {
    char s[] = "s", a[] = "a", b[] = "b";
    auto sender = std::make_unique<TNotifyLink>(s);
    auto victim = std::make_unique<TNotifyLink>(b);
    TNotifyLink killer(a);
    int victimCalls = 0;
    killer.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo&) { victim.reset(); };
    victim->OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo& info) {
        // Adds 1 for each notification of any kind other than the link's own destruction.
        victimCalls += info.Kind != nkDestroy; // its own end it hears, the rest it must not
    };
    sender->Subscribe(killer);
    sender->Subscribe(*victim);
    sender->PropNotify(nullptr, true);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(sender->PeerCount(), 1);

    // Second round: the callback destroys the sender itself. PropNotify must return without
    // touching the freed sender, and the sender's destruction removes killer's entry for it.
    killer.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo&) { sender.reset(); };
    sender->PropNotify(nullptr, true); // frees itself from inside its own walk
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(killer.PeerCount(), 0);
}

// Ranges lists the used ids as flattened inclusive [low, high] pairs. NewId hands out the lowest
// unused id, starting at 1. Use claims a given id and returns false for 0 or for an id already
// taken. Trace: NewId gives 1 and 2, Use adds 5 and 4, giving {1,2,4,5}. NewId then fills 3 and
// the ranges merge into {1,5}. Releasing 3 splits them again, and releasing 1 and 5 shrinks both
// to {2,2,4,4}, so NewId returns 1 again. The largest 32-bit id can be used as well.
TEST(IdPool, KeepsMergedRanges) {
    TIdPool pool;
    EXPECT_EQ(pool.NewId(), 1u);
    EXPECT_EQ(pool.NewId(), 2u);
    EXPECT_TRUE(pool.Use(5));
    EXPECT_FALSE(pool.Use(5));
    EXPECT_FALSE(pool.Use(0));
    EXPECT_TRUE(pool.Use(4));
    EXPECT_EQ(pool.Ranges(), (std::vector<uint32_t>{1, 2, 4, 5}));
    EXPECT_EQ(pool.NewId(), 3u); // fills the gap and merges
    EXPECT_EQ(pool.Ranges(), (std::vector<uint32_t>{1, 5}));
    pool.Release(3);
    EXPECT_EQ(pool.Ranges(), (std::vector<uint32_t>{1, 2, 4, 5}));
    pool.Release(1);
    pool.Release(5);
    EXPECT_EQ(pool.Ranges(), (std::vector<uint32_t>{2, 2, 4, 4}));
    EXPECT_FALSE(pool.IsUsed(3));
    EXPECT_TRUE(pool.IsUsed(4));
    EXPECT_EQ(pool.NewId(), 1u);
    EXPECT_TRUE(pool.Use(0xFFFFFFFFu));
    EXPECT_TRUE(pool.IsUsed(0xFFFFFFFFu));
}

// Expected rules: CR LF and LF CR each end one line, while two CRs end two lines. Leading spaces
// are dropped but tabs are kept. A line of only spaces reads as empty, and a last line without a
// break is still returned. Each byte above 0x7F becomes a two- or three-byte sequence, and the
// ASCII around it passes through unchanged.
TEST(VektFiler, ReadsLinesByTheLineRules) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lfcr is one break", "a\n\rb", {"a", "b"}},
        {"two crs are two breaks", "a\r\rb", {"a", "", "b"}},
        {"leading spaces skipped, tabs kept", "   x = 1\r\n\ty\r\n", {"x = 1", "\ty"}},
        {"last line without break", "a\r\nb", {"a", "b"}},
        {"blank line is an empty line", "  \r\nz", {"", "z"}},
        {"code page", "\xE4\r\n", {"\xC3\xA4"}},
        {"code page between ascii runs",
         "a\xE4"
         "b\x80\xF6"
         "c\r\n",
         {"a\xC3\xA4"
          "b\xE2\x82\xAC\xC3\xB6"
          "c"}},
    };
    for (const Case& c : cases) {
        TMemoryStream stream;
        TVektFiler filer(WriteText(stream, c.input));
        std::vector<std::string> lines;
        std::string line;
        // ReadLine returns false at end of input, so the loop collects every line in the stream.
        while (filer.ReadLine(line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// Worked cases for the reference: "" and "e" are end lines, because an empty comparison length
// matches. "objection" is an object line, since only its first six characters are compared. "obj =
// 1" differs from "object" at its fourth character, so it is a value. "\tend" is a value because
// only spaces are stripped.
TEST(VektFiler, LineKindsFollowTheKeywordRule) {
    // The reader's rule spelled out: the first keyword whose start matches over the shorter
    // length, "end" first.
    auto reference = [](std::string_view line) {
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        const std::pair<const char*, TFilerLineKind> keywords[] = {
            {"end", lkEnd},           {"object", lkObject},       {"property", lkProperty},
            {"document", lkDocument}, {"clipboard", lkClipboard}, {"library", lkLibrary}};
        for (const auto& [keyword, kind] : keywords)
            if (IsKeywordLine(line, keyword)) return kind;
        return lkValue;
    };
    for (const char* line : {"",
                             "  ",
                             "e",
                             "en",
                             "end",
                             "endless",
                             "ending = 1",
                             "End",
                             "o",
                             "objec",
                             "object A: T",
                             "objection",
                             "obj = 1",
                             "p",
                             "property Pen",
                             "prop",
                             "proper = 2",
                             "Pen",
                             "d",
                             "doc",
                             "document D",
                             "docs = 1",
                             "c",
                             "clip",
                             "clipboard",
                             "cli = x",
                             "l",
                             "lib",
                             "library L",
                             "libs = 1",
                             "x = 1",
                             "Left = 5",
                             "\tend",
                             "  end",
                             "  object B: T",
                             "=",
                             "\xE4"})
        EXPECT_EQ(TextLineKind(line), reference(line)) << '"' << line << '"';
}

// Builds 700 lines of varying length, mixing CR LF and LF endings. It then reads three prefixes of
// the text: all of it, 150 bytes and 3 bytes. OnProgress must report each rounded percentage of
// the stream position exactly once and finish at 100.
TEST(VektFiler, ReadingProgressStepsAsTheLinesAdvance) {
    // Every percentage the lines pass is reported once, as a report after each line would.
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += std::string(static_cast<size_t>(i % 13), ' ') + "Value" + std::to_string(i) +
                " = " + std::string(static_cast<size_t>(i % 29), 'x') + (i % 3 ? "\r\n" : "\n");
    for (size_t size : {text.size(), size_t(150), size_t(3)}) {
        std::string input = text.substr(0, size);
        TMemoryStream stream;
        TVektFiler filer(WriteText(stream, input));
        std::vector<int> reported;
        filer.OnProgress = [&reported](TVektFiler&, int percent, int kind) {
            EXPECT_EQ(kind, TVektFiler::progressReading);
            reported.push_back(percent);
        };
        std::vector<int> expected;
        const int64_t total = static_cast<int64_t>(input.size());
        std::string line;
        while (filer.ReadLine(line)) {
            // Rounds to the nearest whole percent. With 150 bytes and the position at 75: (7500 +
            // 75) / 150 = 50. The 3-byte input is one unterminated line, so it reports 100 alone.
            int percent = static_cast<int>((filer.Position() * 100 + total / 2) / total);
            if (expected.empty() || expected.back() != percent) expected.push_back(percent);
        }
        EXPECT_EQ(reported, expected) << size;
        EXPECT_EQ(reported.back(), 100) << size;
    }
}

// A line longer than TVektFiler::BufferSize must be joined across buffer refills. Its two leading
// spaces are still stripped, and the next line must be read intact.
TEST(VektFiler, LongLinesCrossTheBuffer) {
    std::string big(TVektFiler::BufferSize + 10, 'x');
    TMemoryStream stream;
    TVektFiler filer(WriteText(stream, "  " + big + "\r\nnext"));
    std::string line;
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, big);
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_FALSE(filer.ReadLine(line));
}

// The comparison covers only the shorter length, so an empty line counts as "end". Case must
// match, so "Pro = 1" fails on its first letter and is no property line.
TEST(VektFiler, KeywordsAndBlockSkipping) {
    EXPECT_TRUE(IsKeywordLine("", "end"));
    EXPECT_TRUE(IsKeywordLine("end", "end"));
    EXPECT_TRUE(IsKeywordLine("endless", "end"));
    EXPECT_FALSE(IsKeywordLine("End", "end"));
    EXPECT_FALSE(IsKeywordLine("Pro = 1", "property"));

    // Reading strips the leading space before each inner "end", so the property block's end and
    // the object's end look alike. SkipBlock must count the nesting to stop at the right one.
    TMemoryStream stream;
    TVektFiler filer(WriteText(stream, "object A: T\r\n property P\r\n X = 1\r\n end\r\n"
                                       "end\r\nafter\r\n"));
    std::string line;
    ASSERT_TRUE(filer.ReadLine(line));
    filer.SkipBlock(); // the property block inside does not end the object
    ASSERT_TRUE(filer.ReadLine(line));
    EXPECT_EQ(line, "after");

    TMemoryStream written;
    TVektFiler writer(written);
    // WriteLine turns the multi-byte sequence back into one byte and ends the line with CR LF.
    writer.WriteLine("a\xC3\xA4");
    EXPECT_EQ(StreamText(written), "a\xE4\r\n");
}
