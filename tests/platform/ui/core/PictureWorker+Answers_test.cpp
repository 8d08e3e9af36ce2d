// The program's side of its talk with the picture workers: which answers it
// takes, whom it blames when a process ends, and which processes it ends.
// Most cases run against a stand-in worker (tests/support/fakepictureworker:
// the worker's own zygote, forking processes that misbehave on command);
// the rest time against the real one.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "support/ChildProcess.h"
#include "support/InflatingPNG.h"
#include "support/ProgressiveJPEG.h"
#include "support/RealTime.h"
#include "support/TestEnvironment.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/PictureWorker.h"
#include "ui/core/UIImage.h"

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace pw = ui::picture_worker;
using Clock = std::chrono::steady_clock;

// Until `done` holds, asked every few milliseconds, or the real-time bound
// has passed.
template <typename Done>
bool eventually(Done done) {
    const auto until = Clock::now() + std::chrono::duration<double>(vantuo::test::kRealTimeBound);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the process runs no more (gone, or dead and not yet reaped).
bool ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

pw::Request requestFor(pw::Kind kind, std::uint32_t box) {
    pw::Request request;
    request.kind = kind;
    request.boxPixels = box;
    request.maxDimension = ui::UIImage::kMaxDimension;
    request.maxPixels = request.maxSVGPixels = ui::UIImage::kMaxPixels;
    request.maxJPEGScans = 64;
    return request;
}

// What the stand-in takes as a picture: its size and its colour.
struct FakeLogo {
    std::uint32_t width, height;
    std::uint8_t red, green, blue;

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b(11);
        std::memcpy(b.data(), &width, 4);
        std::memcpy(b.data() + 4, &height, 4);
        b[8] = red, b[9] = green, b[10] = blue;
        return b;
    }
};

// A folder of its own with the stand-in in it (as `worker`) and its plans,
// set as the program's worker; the zygote before it is retired.
class FakeWorkers : public ::testing::Test {
protected:
    void TearDown() override {
        pw::setProgram({});
        pw::setStartWait(pw::kStartWaitSeconds);
        pw::setStallSeconds(pw::kStallSeconds);
        pw::setRestSeconds(pw::kRestSeconds);
    }

    // A fresh folder whose processes do, one after another, as `plan`
    // says, and whose zygotes as `zygote` says.
    void planned(const std::vector<std::string>& plan, const std::string& zygote = "honest") {
        folder_ = dir_.path() / std::to_string(++plans_);
        std::filesystem::create_directories(folder_);
        pw::setProgram({});
        std::filesystem::create_symlink(pw::program().parent_path() / "vantuo-fake-picture-worker", folder_ / "worker");
        std::ofstream out(folder_ / "plan");
        for (const auto& line : plan) out << line << "\n";
        std::ofstream(folder_ / "zygote") << zygote << "\n";
        pw::setProgram(folder_ / "worker");
    }

    static pw::Result decode(const FakeLogo& picture, std::uint32_t box, const pw::Cancellation* cancel = nullptr,
                             pw::Request request = requestFor(pw::Kind::PNG, 0)) {
        const auto bytes = picture.bytes();
        request.boxPixels = box;
        return pw::decode(request, bytes.data(), bytes.size(), cancel);
    }

    // Processes started in this folder so far.
    int started() const {
        int n = 0;
        while (std::filesystem::exists(folder_ / ("started." + std::to_string(n)))) ++n;
        return n;
    }
    int pidOf(int fake) const {
        int pid = 0;
        std::ifstream(folder_ / ("started." + std::to_string(fake))) >> pid;
        return pid;
    }
    bool decodingNow(int fake) const {
        return eventually(
            [&] { return std::filesystem::exists(folder_ / ("decoding." + std::to_string(pidOf(fake)))); });
    }

    vantuo::test::TempDir dir_;
    std::filesystem::path folder_;
    int plans_ = 0;
};

// Drawn as asked: the size that just covers the box, every pixel the
// picture's colour.
void expectDrawn(const pw::Result& result, const FakeLogo& picture, int width, int height) {
    ASSERT_EQ(result.outcome, pw::Outcome::Decoded) << result.why;
    EXPECT_EQ(result.width, width);
    EXPECT_EQ(result.height, height);
    EXPECT_EQ(result.sourceWidth, int(picture.width));
    ASSERT_EQ(result.rgba.size(), std::size_t(width) * height * 4);
    EXPECT_EQ(result.rgba[0], picture.red);
    EXPECT_EQ(result.rgba[1], picture.green);
    EXPECT_EQ(result.rgba[result.rgba.size() - 2], picture.blue);
}

constexpr FakeLogo kRedLogo{400, 200, 255, 0, 0}, kGreenLogo{300, 300, 0, 255, 0};

// A process that answers out of turn (another request's id, bytes before
// its request, a picture far larger than its box) is ended, and the
// picture is drawn as itself by a fresh one; one whose answer came right is
// taken whatever it sends or does after (its answer twice, running on):
// it is ended all the same. Each picture a process, none blamed.
TEST_F(FakeWorkers, AnAnswerOutOfTurnEndsItsProcessAndEachPictureIsDrawnAsItself) {
    const struct {
        const char* misbehaviour;
        int processesForTheFirst;
    } cases[] = {{"wrong-id", 2}, {"stray-bytes", 2}, {"oversized", 2}, {"extra-answer", 1}, {"linger", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        planned({c.misbehaviour});
        expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
        EXPECT_EQ(started(), c.processesForTheFirst);
        EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); })) << "it outlived its answer";
        expectDrawn(decode(kGreenLogo, 64), kGreenLogo, 64, 64);
        expectDrawn(decode(kRedLogo, 100), kRedLogo, 200, 100);
        EXPECT_EQ(started(), c.processesForTheFirst + 2) << "a process a picture";
    }
}

// Processes that never answer right: the picture is told Stopped after a
// few fresh ones, not blamed, and tried again when asked again.
TEST_F(FakeWorkers, ProcessesThatNeverAnswerRightStopThePictureWithoutBlame) {
    planned(std::vector<std::string>(40, "oversized"));
    const auto first = decode(kRedLogo, 64);
    EXPECT_EQ(first.outcome, pw::Outcome::Stopped);
    const int tries = started();
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 5);
    EXPECT_EQ(decode(kRedLogo, 64).outcome, pw::Outcome::Stopped);
    EXPECT_GT(started(), tries) << "asked again, tried again";
}

// A process that dies as soon as it is ready (before its request, or as it
// comes), or a zygote that dies between pictures, blames no picture: a
// fresh one draws it.
TEST_F(FakeWorkers, ADeathWhileIdleBlamesNoPicture) {
    planned({"die-idle"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    EXPECT_EQ(started(), 2);

    planned({});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    const int zygote = pw::zygote();
    ASSERT_GT(zygote, 0);
    kill(zygote, SIGSEGV);
    ASSERT_TRUE(eventually([] { return pw::zygote() < 0; })) << "the zygote's death went unseen";
    expectDrawn(decode(kGreenLogo, 64), kGreenLogo, 64, 64);
    EXPECT_EQ(started(), 2);
}

// Processes killed from outside (the kernel's OOM killer, someone's kill)
// while they decode an honest picture, twice: the picture goes to a fresh
// process each time and is drawn; a SIGKILL never blames it.
TEST_F(FakeWorkers, ProcessesKilledFromOutsideDuringADecodeBlameNoPicture) {
    planned({"hang-decode", "hang-decode"});
    pw::Result result;
    std::thread decoding([&] { result = decode(kGreenLogo, 64); });
    bool killed = true;
    for (const int fake : {0, 1})
        if ((killed = killed && decodingNow(fake))) kill(pidOf(fake), SIGKILL);
    decoding.join();
    ASSERT_TRUE(killed);
    expectDrawn(result, kGreenLogo, 64, 64);
    EXPECT_EQ(started(), 3);
}

// A process slow to start (a busy machine) is not the picture's fault: it
// is ended and the picture goes to another, waited for longer.
TEST_F(FakeWorkers, AProcessThatNeverStartsIsReplaced) {
    pw::setStartWait(1);
    planned({"hang-start"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); }));
}

// A process that stalls with the picture (no CPU spent, no byte moved),
// before its answer or halfway through it, is ended by the program, and a
// fresh one draws the picture: the stall does not hold the decode for the
// wall bound, nor refuse the picture.
TEST_F(FakeWorkers, AProcessThatStallsIsEndedAndAFreshOneDrawsThePicture) {
    pw::setStallSeconds(1);
    for (const char* stall : {"hang-decode", "hang-answer"}) {
        SCOPED_TRACE(stall);
        planned({stall});
        expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
        EXPECT_EQ(started(), 2);
        EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); }));
    }
}

// A picture is blamed only when it made a second process die of a fault of
// its own; one death alone may be the machine's.
TEST_F(FakeWorkers, APictureIsBlamedOnlyWhenASecondProcessDiesOfIt) {
    planned({"die-decode"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    planned({"die-decode", "die-decode"});
    const auto killed = decode(kRedLogo, 64);
    EXPECT_EQ(killed.outcome, pw::Outcome::Killed);
    EXPECT_TRUE(killed.crashed) << killed.why;
    EXPECT_EQ(started(), 2);
}

// A process that runs on past every allowance (one a picture has taken
// over) is ended by the program, which blames nothing and tries no other.
TEST_F(FakeWorkers, AProcessPastTheLongestAllowanceIsEndedByTheProgram) {
    planned({"spin-decode"});
    auto request = requestFor(pw::Kind::PNG, 64);
    request.maxPixels = request.maxSVGPixels = 64 * 64;
    request.cpuBaseMillis = 100;
    request.cpuNanosPerPixel = 1;
    const auto result = decode(kRedLogo, 64, nullptr, request);
    EXPECT_EQ(result.outcome, pw::Outcome::OverBudget) << result.why;
    EXPECT_EQ(started(), 1);
    EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); }));
}

// A caller that stops waiting ends the decode and its process.
TEST_F(FakeWorkers, ACallerThatStopsWaitingEndsTheProcess) {
    planned({"hang-decode"});
    pw::Cancellation cancel;
    pw::Result result;
    std::thread decoding([&] { result = decode(kGreenLogo, 64, &cancel); });
    const bool decoding0 = decodingNow(0);
    cancel.cancel();
    decoding.join();
    ASSERT_TRUE(decoding0);
    EXPECT_EQ(result.outcome, pw::Outcome::Stopped);
    EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); }));
    EXPECT_EQ(started(), 1);
}

// A zygote that outstays its rest (it ignores it, and the end of its
// socket) is ended by the program a moment after; the next picture starts
// a fresh one.
TEST_F(FakeWorkers, AZygoteThatOutstaysItsRestIsEndedByTheProgram) {
    pw::setRestSeconds(1);
    planned({}, "ignore-end");
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    const int resting = pw::zygote();
    ASSERT_GT(resting, 0);
    EXPECT_TRUE(eventually([&] { return ended(resting); })) << "it outlived its rest";
    expectDrawn(decode(kGreenLogo, 64), kGreenLogo, 64, 64);
    EXPECT_NE(pw::zygote(), resting);
}

// The zygote with no picture for its rest time ends (a window at rest
// keeps no worker); the next picture starts a fresh one.
TEST(PictureWorkerRest, TheZygoteEndsAfterItsRestAndAFreshOneTakesTheNextPicture) {
    pw::setProgram({});
    pw::setRestSeconds(2);
    const auto jpeg = vantuo::test::progressiveJPEG(32, 32);
    auto request = requestFor(pw::Kind::JPEG, 16);
    const auto first = pw::decode(request, jpeg.data(), jpeg.size());
    ASSERT_EQ(first.outcome, pw::Outcome::Decoded) << first.why;
    const int resting = pw::zygote();
    ASSERT_GT(resting, 0);
    // Gone, not left a zombie while nothing else happens.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(resting)); }))
        << "no zygote ended at rest";
    EXPECT_EQ(pw::zygote(), -1);
    const auto second = pw::decode(request, jpeg.data(), jpeg.size());
    pw::setRestSeconds(pw::kRestSeconds);
    EXPECT_EQ(second.outcome, pw::Outcome::Decoded) << second.why;
    EXPECT_EQ(second.width, 16);
    EXPECT_NE(pw::zygote(), resting);
}

// Through the program's road for outside pictures, with its record: an
// honest logo is drawn and nothing recorded, whatever ends its process
// without its doing; one that kills a second process after a first death
// is recorded, and the next start refuses it without a decode.
TEST_F(FakeWorkers, OnlyAPictureThatKillsASecondProcessIsRecorded) {
    const auto record = dir_.path() / "Caches" / "RefusedPictures";
    ui::UIImage::recordRefusalsIn(record);
    const auto drawnAsAFetch = [](const ns::Data& png) {
        ui::UIImagePtr image;
        std::thread fetch([&] { image = ui::UIImage::imageWithData(png); });
        fetch.join();
        return image ? image->width() * 10000 + image->height() : 0;
    };
    std::uint32_t side = 20;
    for (const char* misbehaviour : {"wrong-id", "stray-bytes", "oversized", "die-idle", "die-decode"}) {
        SCOPED_TRACE(misbehaviour);
        planned({misbehaviour});
        for (int logo = 0; logo < 2; ++logo, ++side)
            EXPECT_EQ(drawnAsAFetch(vantuo::test::blankPNG(side, 2 * side)), side * 10000 + 2 * side);
    }
    EXPECT_FALSE(std::filesystem::exists(record) && std::filesystem::file_size(record) > 0);

    planned({"die-decode", "die-decode"});
    const auto killer = vantuo::test::blankPNG(7, 7);
    EXPECT_EQ(drawnAsAFetch(killer), 0);
    ns::DispatchQueue::drainAll();
    std::ifstream written(record);
    std::string line;
    EXPECT_TRUE(std::getline(written, line));
    EXPECT_EQ(line.size(), 64u);
    ui::UIImage::recordRefusalsIn(record);
    const auto decodes = ui::UIImage::decodesRun();
    EXPECT_EQ(drawnAsAFetch(killer), 0);
    EXPECT_EQ(ui::UIImage::decodesRun(), decodes) << "decoded again at the next start";
    ui::UIImage::recordRefusalsIn({});
}

// A PNG of one colour, as a station's logo.
ns::Data logoOfColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 200 * 100; ++i) rgba.insert(rgba.end(), {red, green, blue, 255});
    return ui::UIImage(200, 100, 1.0, std::move(rgba)).pngData();
}

// The colour of the middle pixel of what the list's row draws.
std::uint32_t drawnColour(const ns::Data& logo) {
    ui::UIImagePtr image;
    std::thread fetch([&] { image = ui::UIImage::imageWithData(logo, 1.0, 50); });
    fetch.join();
    if (!image) return 0;
    const std::uint8_t* p =
        &image->rgba()[(std::size_t(image->height() / 2) * image->width() + image->width() / 2) * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// A decoder that a picture took over answers whatever it is given after
// that picture in the picture's colours (magenta here): each other logo of
// the list is still drawn as itself, at this start and, from the copies
// kept of them, at the next.
TEST_F(FakeWorkers, ADecoderThatAPictureTookOverForgesNoOtherPictureNowOrAtTheNextStart) {
    const auto record = dir_.path() / "Caches" / "RefusedPictures";
    const auto copies = dir_.path() / "Caches" / "Pictures";
    std::filesystem::create_directories(copies.parent_path());
    planned(std::vector<std::string>(40, "forge-after-first"));
    std::vector<std::pair<ns::Data, std::uint32_t>> logos;
    for (std::uint8_t i = 1; i <= 5; ++i)
        logos.push_back({logoOfColour(40 * i, 200 - 30 * i, 17 * i),
                         std::uint32_t(40 * i) << 16 | std::uint32_t(200 - 30 * i) << 8 | std::uint32_t(17 * i)});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "this start" : "the next start");
        ui::UIImage::recordRefusalsIn(record);
        ui::OutsidePictures::keepThumbnailsIn(copies);
        const auto fromCopies = ui::OutsidePictures::thumbnailDecodesRun();
        for (const auto& [logo, colour] : logos) EXPECT_EQ(drawnColour(logo), colour);
        ns::DispatchQueue::drainAll();
        EXPECT_EQ(ui::OutsidePictures::thumbnailDecodesRun() - fromCopies, start == 0 ? 0u : logos.size());
    }
    ui::OutsidePictures::keepThumbnailsIn({});
    ui::UIImage::recordRefusalsIn({});
}

constexpr char kExitChild[] = "VANTUO_PICTURE_WORKER_EXIT_CHILD";
constexpr char kExitWay[] = "VANTUO_PICTURE_WORKER_EXIT_WAY";

// The child below: a zygote that ignores the end of its socket and the
// program's, and one of its processes decoding (it never answers), as the
// program leaves by the way it is told.
TEST(PictureWorkerExitChild, ExitsWithAProcessDecoding) {
    const char* folder = std::getenv(kExitChild);
    if (!folder) GTEST_SKIP() << "run by FakeWorkers.NoWorkerOutlivesTheProgramOnAnyWayOut";
    const std::filesystem::path at(folder);
    pw::setProgram(at / "worker");
    std::thread([] {
        const auto bytes = kRedLogo.bytes();
        pw::decode(requestFor(pw::Kind::PNG, 64), bytes.data(), bytes.size());
    }).detach();
    ASSERT_TRUE(eventually([&] {
        int decoding = 0;
        std::ifstream(at / "started.0") >> decoding;
        return std::filesystem::exists(at / ("decoding." + std::to_string(decoding)));
    }));
    if (std::string(std::getenv(kExitWay)) == "quick_exit") std::quick_exit(0);
    std::exit(0);
}

// No worker outlives the program, by exit or by quick_exit (the window's
// way out, which runs no destructor): the zygote and the process still
// decoding are ended, though the zygote ignores its socket's end and never
// asked to end with the program.
TEST_F(FakeWorkers, NoWorkerOutlivesTheProgramOnAnyWayOut) {
    for (const char* way : {"exit", "quick_exit"}) {
        SCOPED_TRACE(way);
        planned({"hang-decode"}, "ignore-end");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(std::string(kExitChild) + "=" + folder_.string());
        env.push_back(std::string(kExitWay) + "=" + way);
        testsupport::ChildProcess::Options options;
        options.captureStdout = true;
        options.stopSignal = SIGKILL;
        testsupport::ChildProcess child(testsupport::thisTestProgram("PictureWorkerExitChild.*"), env, options);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << child.output();
        ASSERT_EQ(started(), 1) << child.output();
        int zygote = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().filename().string().rfind("zygote.", 0) == 0)
                zygote = std::stoi(entry.path().filename().string().substr(7));
        ASSERT_GT(zygote, 0);
        EXPECT_TRUE(eventually([&] { return ended(zygote); })) << "the zygote outlived the program";
        EXPECT_TRUE(eventually([&] { return ended(pidOf(0)); })) << "its process outlived the program";
    }
}

}  // namespace
