// The live view's parts that need no network: the --serve address, the
// reading of settings sent by a client, and the frame handoff.
#include "live_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "web/api.h"
#include "web/live_frame.h"

namespace sahost {
namespace {

TEST(ServeAddress, ReadsPortsAndAddresses) {
    struct Case {
        const char *text;
        bool ok;
        const char *address;
        int port;
    };
    // Port 0 is accepted, since the server takes it as any free port, and 65535 is the highest. An
    // IPv6 address needs brackets and a port after them: ::1:8080 and [::1] are both refused.
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080},
        {"[::1]:9000", true, "::1", 9000},
        {"localhost:8000", true, "127.0.0.1", 8000},
        {"65535", true, "127.0.0.1", 65535},
        {"65536", false, "", 0},
        {"", false, "", 0},
        {":8080", false, "", 0},
        {"8080x", false, "", 0},
        {"-1", false, "", 0},
        {"::1:8080", false, "", 0},
        {"[::1]", false, "", 0},
        {"1.2.3.4:", false, "", 0},
    };
    for (const Case &c : cases) {
        // With loopback preset, a bare port passes whether the parser writes that address or
        // leaves the caller's alone. The port starts at -1, which no accepted row expects, so it
        // has to be written.
        std::string address = "127.0.0.1";
        int port = -1;
        EXPECT_EQ(parseServeAddress(c.text, address, port), c.ok) << c.text;
        // After a refusal the outputs are not looked at, so the empty address and port 0 in those
        // rows are only fillers.
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(ReadSettings, PatchesOnlyWhatIsGiven) {
    SweepSettings base;
    SweepSettings out;
    std::string error;
    ASSERT_TRUE(
        web::readSettings(R"({"span": 2e6, "detector": "normal", "signalLock": true})", base, out, error))
        << error;
    EXPECT_EQ(out.span, 2e6);
    // Clients name the detector while SweepSettings numbers it: "normal" becomes 4.
    EXPECT_EQ(out.detector, 4);
    EXPECT_TRUE(out.signalLock);
    EXPECT_EQ(out.centre, base.centre);
    EXPECT_EQ(out.rbw, base.rbw);
    EXPECT_EQ(out.points, base.points);
}

TEST(ReadSettings, RoundTripsTheSettingsObject) {
    AdoptedSettings a;
    a.settings.centre = 433.92e6;
    a.settings.span = 1e6;
    a.settings.rbw = 3e3;
    a.settings.points = 1001;
    a.settings.averageType = 2;
    a.settings.averages = 7;
    a.requestedRate = a.settings.sampleRate;
    a.rbw = 3e3;
    SweepSettings out;
    std::string error;
    // Unknown names are refused, so a key added to settingsJson but not to readSettings fails
    // here. The base is a default SweepSettings, so the changed values can only have come through
    // the JSON.
    ASSERT_TRUE(web::readSettings(web::settingsJson(a), SweepSettings{}, out, error)) << error;
    EXPECT_EQ(out.centre, a.settings.centre);
    EXPECT_EQ(out.span, a.settings.span);
    EXPECT_EQ(out.rbw, a.settings.rbw);
    EXPECT_EQ(out.points, a.settings.points);
    EXPECT_EQ(out.averageType, 2);
    EXPECT_EQ(out.averages, 7);
}

TEST(ReadSettings, RefusesMalformedBodiesAndLeavesTheOutputAlone) {
    // Besides broken JSON and wrong types, the bodies cover a number too large for a double
    // (1e999), a point count beyond a 32-bit int (3000000000), a fraction where a whole number is
    // needed, counts out of range, and names that differ only in case.
    const char *bodies[] = {
        "",
        "{",
        "null",
        "[]",
        "\"span\"",
        R"({"span": "1M"})",
        R"({"span": null})",
        R"({"centre": 1e999})",
        R"({"points": 1.5})",
        R"({"points": 3000000000})",
        R"({"averages": 0})",
        R"({"acquisitions": 1001})",
        R"({"detector": 1})",
        R"({"averageType": "log"})",
        R"({"signalLock": 1})",
        R"({"Span": 1e6})",
        R"({"span": 1e6, "extra": {}})",
    };
    for (const char *body : bodies) {
        SweepSettings out;
        // The base passed below has the default centre, so copying it into the output before the
        // body is fully checked would overwrite 123 and be noticed.
        out.centre = 123.0;
        std::string error;
        EXPECT_FALSE(web::readSettings(body, SweepSettings{}, out, error)) << body;
        EXPECT_FALSE(error.empty()) << body;
        EXPECT_EQ(out.centre, 123.0) << body;
    }
}

// Every level equals the frame's index, so a frame mixed from two writes would give itself away.
web::LiveFrame frameNumbered(int index, std::size_t points) {
    web::LiveFrame f;
    f.index = index;
    f.levels.assign(points, static_cast<float>(index));
    return f;
}

TEST(FrameMailbox, KeepsTheNewestWhenFull) {
    web::FrameMailbox box;
    // Three frames more than the slots hold push out the three oldest, so 1 to 3 are counted as
    // dropped and taking starts at 4.
    const int n = static_cast<int>(web::FrameMailbox::kSlots) + 3;
    for (int i = 1; i <= n; ++i) box.put(frameNumbered(i, 10));
    EXPECT_EQ(box.dropped(), 3u);
    web::LiveFrame f;
    for (int i = 4; i <= n; ++i) {
        ASSERT_TRUE(box.take(f));
        EXPECT_EQ(f.index, i);
        EXPECT_EQ(f.levels.front(), static_cast<float>(i));
    }
    EXPECT_FALSE(box.take(f));
}

// A writer that never waits and a reader that takes what is there: every
// frame taken is whole and in order, and nothing is lost that was not counted.
TEST(FrameMailboxThreaded, WriterNeverWaitsAndFramesStayWhole) {
    web::FrameMailbox box;
    constexpr int kFrames = 20000;
    std::atomic<bool> done{false};
    // Plain variables are enough here: only the reader touches them while it runs, and the test
    // looks at them after join().
    int taken = 0, last = 0;
    bool whole = true, ordered = true;
    std::thread reader([&] {
        web::LiveFrame f;
        for (;;) {
            // The flag is read before the mailbox is drained. If it is set, every put() has
            // already happened and the drain below reaches the last frame; read afterwards, a
            // frame put between the last take() and the flag would be missed.
            const bool finished = done.load();
            while (box.take(f)) {
                ++taken;
                // Indices may jump where frames were dropped, but must never repeat or go back.
                ordered = ordered && f.index > last;
                last = f.index;
                for (const float v : f.levels) whole = whole && v == static_cast<float>(f.index);
            }
            if (finished) break;
            std::this_thread::yield();
        }
    });
    web::LiveFrame f;
    for (int i = 1; i <= kFrames; ++i) {
        f.index = i;
        // Lengths run from 10 to 59, so slots are reused by frames of other sizes and values left
        // from a longer one would show up as wrong levels.
        f.levels.assign(static_cast<std::size_t>(10 + i % 50), static_cast<float>(i));
        box.put(f);
    }
    done = true;
    reader.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    // Dropping takes the oldest frames, so the final one must always arrive.
    EXPECT_EQ(last, kFrames);
    EXPECT_EQ(static_cast<std::uint64_t>(taken) + box.dropped(), static_cast<std::uint64_t>(kFrames));
}

}  // namespace
}  // namespace sahost
