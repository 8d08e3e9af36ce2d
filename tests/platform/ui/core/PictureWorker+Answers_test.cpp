// The program's side of its talk with the picture workers: which answers it
// takes, whom it blames when a worker ends, and which workers it ends.
// Most cases run against a stand-in worker (tests/support/fakepictureworker)
// that misbehaves on command; the rest time against the real one.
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
    return close != std::string::npos && close + 2 < line.size() &&
           (line[close + 2] == 'Z' || line[close + 2] == 'X');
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

// A folder of its own with the stand-in in it (as `worker`) and its plan,
// set as the program's worker; the workers before it are ended.
class FakeWorkers : public ::testing::Test {
protected:
    void TearDown() override {
        pw::setProgram({});
        pw::setStartWait(pw::kStartWaitSeconds);
    }

    // A fresh folder whose fakes do, one after another, as `plan` says.
    void planned(const std::vector<std::string>& plan) {
        folder_ = dir_.path() / std::to_string(++plans_);
        std::filesystem::create_directories(folder_);
        pw::setProgram({});
        std::filesystem::create_symlink(pw::program().parent_path() / "vantuo-fake-picture-worker",
                                        folder_ / "worker");
        std::ofstream out(folder_ / "plan");
        for (const auto& line : plan) out << line << "\n";
        pw::setProgram(folder_ / "worker");
    }

    static pw::Result decode(const FakeLogo& picture, std::uint32_t box, const pw::Cancellation* cancel = nullptr,
                             pw::Request request = requestFor(pw::Kind::PNG, 0)) {
        const auto bytes = picture.bytes();
        request.boxPixels = box;
        return pw::decode(request, bytes.data(), bytes.size(), cancel);
    }

    // Fakes started in this folder so far.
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

// A worker that answers out of turn (an answer twice, the answer before,
// bytes nobody asked for, a picture far larger than its box) is ended:
// every picture is drawn as itself by a fresh worker, and none is blamed.
TEST_F(FakeWorkers, AnAnswerOutOfTurnEndsItsWorkerAndEachPictureIsDrawnAsItself) {
    for (const char* misbehaviour : {"extra-answer", "stale-id", "stray-bytes", "oversized"}) {
        SCOPED_TRACE(misbehaviour);
        planned({misbehaviour});
        expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
        expectDrawn(decode(kGreenLogo, 64), kGreenLogo, 64, 64);
        expectDrawn(decode(kRedLogo, 100), kRedLogo, 200, 100);
        EXPECT_EQ(started(), 2) << "one fresh worker after the one that misbehaved";
    }
}

// Workers that never answer right: the picture is told Stopped after a few
// fresh workers, not blamed, and tried again when asked again.
TEST_F(FakeWorkers, WorkersThatNeverAnswerRightStopThePictureWithoutBlame) {
    planned(std::vector<std::string>(40, "oversized"));
    const auto first = decode(kRedLogo, 64);
    EXPECT_EQ(first.outcome, pw::Outcome::Stopped);
    const int tries = started();
    EXPECT_GE(tries, 2);
    EXPECT_LE(tries, 5);
    EXPECT_EQ(decode(kRedLogo, 64).outcome, pw::Outcome::Stopped);
    EXPECT_GT(started(), tries) << "asked again, tried again";
}

// A worker that dies between pictures blames the next picture for nothing:
// a fresh worker draws it.
TEST_F(FakeWorkers, AWorkerThatDiedWhileIdleBlamesNoPicture) {
    planned({"die-idle"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    ASSERT_TRUE(eventually([&] { return ended(pidOf(0)); }));
    expectDrawn(decode(kGreenLogo, 64), kGreenLogo, 64, 64);
    EXPECT_EQ(started(), 2);
}

// A worker killed from outside (the kernel's OOM killer, someone's kill)
// while it decodes an honest picture: the picture goes to a fresh worker.
TEST_F(FakeWorkers, AWorkerKilledFromOutsideDuringADecodeBlamesNoPicture) {
    planned({"hang-decode"});
    pw::Result result;
    std::thread decoding([&] { result = decode(kGreenLogo, 64); });
    const bool decodingNow =
        eventually([&] { return std::filesystem::exists(folder_ / ("decoding." + std::to_string(pidOf(0)))); });
    if (decodingNow) kill(pidOf(0), SIGKILL);
    decoding.join();
    ASSERT_TRUE(decodingNow);
    expectDrawn(result, kGreenLogo, 64, 64);
}

// A worker slow to start (a busy machine) is not the picture's fault: it is
// ended and the picture goes to another, waited for longer.
TEST_F(FakeWorkers, AWorkerThatNeverStartsIsReplaced) {
    pw::setStartWait(1);
    planned({"hang-start"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    EXPECT_TRUE(ended(pidOf(0)));
}

// A picture is blamed only when it made a fresh worker die of a fault of
// its own after a first such death; one death alone may be a worker an
// earlier picture left broken.
TEST_F(FakeWorkers, APictureIsBlamedOnlyWhenAFreshWorkerDiesOfItASecondTime) {
    planned({"die-decode"});
    expectDrawn(decode(kRedLogo, 64), kRedLogo, 128, 64);
    planned({"die-decode", "die-decode"});
    const auto killed = decode(kRedLogo, 64);
    EXPECT_EQ(killed.outcome, pw::Outcome::Killed);
    EXPECT_TRUE(killed.crashed) << killed.why;
    EXPECT_EQ(started(), 2);
}

// A worker that runs on past every allowance (one a picture has taken
// over) is ended by the program, which blames nothing and tries no other.
TEST_F(FakeWorkers, AWorkerPastTheLongestAllowanceIsEndedByTheProgram) {
    planned({"spin-decode"});
    auto request = requestFor(pw::Kind::PNG, 64);
    request.maxPixels = request.maxSVGPixels = 64 * 64;
    request.cpuBaseMillis = 100;
    request.cpuNanosPerPixel = 1;
    const auto result = decode(kRedLogo, 64, nullptr, request);
    EXPECT_EQ(result.outcome, pw::Outcome::OverBudget) << result.why;
    EXPECT_EQ(started(), 1);
    EXPECT_TRUE(ended(pidOf(0)));
}

// A caller that stops waiting ends the decode and its worker.
TEST_F(FakeWorkers, ACallerThatStopsWaitingEndsTheWorker) {
    planned({"hang-decode"});
    pw::Cancellation cancel;
    pw::Result result;
    std::thread decoding([&] { result = decode(kGreenLogo, 64, &cancel); });
    const bool decodingNow =
        eventually([&] { return std::filesystem::exists(folder_ / ("decoding." + std::to_string(pidOf(0)))); });
    cancel.cancel();
    decoding.join();
    ASSERT_TRUE(decodingNow);
    EXPECT_EQ(result.outcome, pw::Outcome::Stopped);
    EXPECT_TRUE(ended(pidOf(0)));
    EXPECT_EQ(started(), 1);
}

// A worker with no picture for its rest time ends on its own (a window at
// rest keeps no worker); the next picture starts a fresh one.
TEST(PictureWorkerRest, AWorkerEndsAfterItsRestAndAFreshOneTakesTheNextPicture) {
    pw::setProgram({});
    pw::setRestSeconds(2);
    const auto jpeg = vantuo::test::progressiveJPEG(32, 32);
    auto request = requestFor(pw::Kind::JPEG, 16);
    const auto first = pw::decode(request, jpeg.data(), jpeg.size());
    ASSERT_EQ(first.outcome, pw::Outcome::Decoded) << first.why;
    const auto resting = pw::idleWorkers();
    ASSERT_EQ(resting.size(), 1u);
    const auto started = pw::workersStarted();
    // Gone, not left a zombie while nothing else happens.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(resting[0])); }))
        << "no worker ended at rest";
    EXPECT_TRUE(pw::idleWorkers().empty());
    const auto second = pw::decode(request, jpeg.data(), jpeg.size());
    pw::setRestSeconds(pw::kRestSeconds);
    EXPECT_EQ(second.outcome, pw::Outcome::Decoded) << second.why;
    EXPECT_EQ(second.width, 16);
    EXPECT_EQ(pw::workersStarted(), started + 1);
}

// Through the program's road for outside pictures, with its record: an
// honest logo is drawn and nothing recorded, whatever ends its worker
// without its doing; one that kills a fresh worker after a first death is
// recorded, and the next start refuses it without a decode.
TEST_F(FakeWorkers, OnlyAPictureThatKillsAFreshWorkerAfterAFirstDeathIsRecorded) {
    const auto record = dir_.path() / "Caches" / "RefusedPictures";
    ui::UIImage::recordRefusalsIn(record);
    const auto drawnAsAFetch = [](const ns::Data& png) {
        ui::UIImagePtr image;
        std::thread fetch([&] { image = ui::UIImage::imageWithData(png); });
        fetch.join();
        return image ? image->width() * 10000 + image->height() : 0;
    };
    std::uint32_t side = 20;
    for (const char* misbehaviour : {"extra-answer", "stale-id", "stray-bytes", "oversized", "die-idle", "die-decode"}) {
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

constexpr char kExitChild[] = "VANTUO_PICTURE_WORKER_EXIT_CHILD";

// The child below: one worker decoding (it never answers) and one idle as
// the program exits; it prints their pids first.
TEST(PictureWorkerExitChild, ExitsWithAWorkerDecodingAndOneIdle) {
    const char* folder = std::getenv(kExitChild);
    if (!folder) GTEST_SKIP() << "run by PictureWorkerExit";
    const std::filesystem::path at(folder);
    pw::setProgram(at / "worker");
    pw::prestart(1);
    // The first has taken its line of the plan before the second starts.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(at / "started.0"); }));
    std::thread([] {
        const auto bytes = kRedLogo.bytes();
        pw::decode(requestFor(pw::Kind::PNG, 64), bytes.data(), bytes.size());
    }).detach();
    ASSERT_TRUE(eventually([] { return pw::idleWorkers().empty(); }));
    pw::prestart(1);
    // Both running: the idle one has said who it is, the other is decoding.
    ASSERT_TRUE(eventually([&] {
        int decoding = 0;
        std::ifstream(at / "started.0") >> decoding;
        return std::filesystem::exists(at / "started.1") &&
               std::filesystem::exists(at / ("decoding." + std::to_string(decoding)));
    }));
    std::exit(0);
}

// No worker outlives the program: at exit it ends the idle ones and the
// one still decoding.
TEST_F(FakeWorkers, NoWorkerOutlivesTheProgram) {
    planned({"hang-decode", "honest"});
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(std::string(kExitChild) + "=" + folder_.string());
    testsupport::ChildProcess::Options options;
    options.captureStdout = true;
    options.stopSignal = SIGKILL;
    testsupport::ChildProcess child(testsupport::thisTestProgram("PictureWorkerExitChild.*"),
                                    env, options);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForEnd(vantuo::test::kRealTimeBound)) << child.output();
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0) << child.output();
    ASSERT_EQ(started(), 2) << child.output();
    for (const int fake : {0, 1}) EXPECT_TRUE(eventually([&] { return ended(pidOf(fake)); })) << "fake " << fake;
}

}  // namespace
