// Pictures from outside as the program keeps them: one decode a picture and
// box a run, its copy at the drawn size kept for later starts, and the
// record of refused pictures, through the real picture worker (and a
// decoder made here where the worker cannot be made to answer so).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "support/InflatingPNG.h"
#include "support/LogCapture.h"
#include "support/ProgressiveJPEG.h"
#include "support/TestEnvironment.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIImage.h"

#include <gtest/gtest.h>

namespace {

using ui::OutsidePictures;
using ui::UIImage;
using ui::UIImagePtr;
namespace pw = ui::picture_worker;

ns::Data svgBytes(const std::string& s) { return ns::Data(s.begin(), s.end()); }

const ns::Data& largeJPEG() {
    static const auto jpeg = vantuo::test::progressiveJPEG(2896, 2896);
    static const ns::Data bytes(jpeg.begin(), jpeg.end());
    return bytes;
}

// Asked as a list's fetch asks: off the main thread, which waits for the
// decode's outcome.
UIImagePtr fetched(const ns::Data& bytes, int box) {
    UIImagePtr image;
    std::thread fetch([&] { image = UIImage::imageWithData(bytes, 1.0, box); });
    fetch.join();
    return image;
}

std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutsidePicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caches folder, as a home has it.
        std::filesystem::create_directories(record_.parent_path());
        newRun();
    }
    void TearDown() override {
        ns::DispatchQueue::drainAll();
        OutsidePictures::setDecoderForTesting({});
        OutsidePictures::setAllowance(0, 0);
        OutsidePictures::setMainThreadWait(OutsidePictures::kMainThreadWait);
        OutsidePictures::recordRefusalsIn({});
        OutsidePictures::keepThumbnailsIn({});
    }

    // The next start on the same caches: nothing of this run in memory.
    void newRun(std::uintmax_t thumbnailBytes = OutsidePictures::kThumbnailBytes) {
        ns::DispatchQueue::drainAll();
        OutsidePictures::recordRefusalsIn(record_);
        OutsidePictures::keepThumbnailsIn(pictures_, thumbnailBytes);
    }

    std::vector<std::filesystem::path> kept() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(pictures_, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string()[0] != '.') files.push_back(it->path());
        return files;
    }

    vantuo::test::TempDir dir_;
    const std::filesystem::path record_ = dir_.path() / "Caches" / "RefusedPictures";
    const std::filesystem::path pictures_ = dir_.path() / "Caches" / "Pictures";
};

// Rows of a list that show one logo ask for it at once: the picture is
// decoded once, and every row gets that decode's image; another box is
// another decode.
TEST_F(OutsidePicturesTest, APictureAskedAtOneBoxByManyAtOnceIsDecodedOnce) {
    const auto decodes = UIImage::decodesRun();
    std::vector<UIImagePtr> images(6);
    std::vector<std::thread> rows;
    std::atomic<int> ready{0};
    for (std::size_t i = 0; i < images.size(); ++i)
        rows.emplace_back([&, i] {
            ++ready;
            while (ready.load() < int(images.size())) std::this_thread::yield();
            images[i] = UIImage::imageWithData(largeJPEG(), 1.0, 120);
        });
    for (auto& row : rows) row.join();
    EXPECT_EQ(UIImage::decodesRun(), decodes + 1);
    ASSERT_TRUE(images[0]);
    EXPECT_EQ(images[0]->width(), 120);
    for (const auto& image : images) EXPECT_EQ(image, images[0]);
    // Asked again later in the run: the same image, no decode.
    EXPECT_EQ(fetched(largeJPEG(), 120), images[0]);
    EXPECT_EQ(UIImage::decodesRun(), decodes + 1);
    ASSERT_TRUE(fetched(largeJPEG(), 240));
    EXPECT_EQ(UIImage::decodesRun(), decodes + 2);
}

// A large picture drawn small is kept at that size: the next start decodes
// the small copy, never the picture itself, at its box or at a smaller
// one, with the picture's size in points and its colours.
TEST_F(OutsidePicturesTest, TheNextStartDecodesTheKeptCopyNotThePicture) {
    const struct {
        const char* name;
        ns::Data bytes;
    } cases[] = {
        {"a 2896 x 2896 JPEG", largeJPEG()},
        {"a 2896 x 2896 PNG", vantuo::test::blankPNG(2896, 2896)},
        {"a 2048 x 2048 SVG", svgBytes("<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'>"
                                          "<rect width='2048' height='2048' fill='#3a6'/></svg>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = fetched(c.bytes, 120);
        ASSERT_TRUE(first);
        newRun();
        const auto decodes = UIImage::decodesRun();
        const auto copies = OutsidePictures::thumbnailDecodesRun();
        const auto again = fetched(c.bytes, 120);
        ASSERT_TRUE(again);
        EXPECT_EQ(UIImage::decodesRun(), decodes) << "the large picture was decoded again";
        EXPECT_EQ(OutsidePictures::thumbnailDecodesRun(), copies + 1);
        EXPECT_EQ(again->width(), first->width());
        EXPECT_EQ(again->height(), first->height());
        EXPECT_DOUBLE_EQ(again->pointWidth(), first->pointWidth());
        const std::size_t middle = (std::size_t(first->height() / 2) * first->width() + first->width() / 2) * 4;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(again->rgba()[middle + k], first->rgba()[middle + k], 2);
        // A smaller box is brought down from that copy.
        const auto smaller = fetched(c.bytes, 60);
        ASSERT_TRUE(smaller);
        EXPECT_EQ(smaller->width(), 60);
        EXPECT_DOUBLE_EQ(smaller->pointWidth(), first->pointWidth());
        EXPECT_EQ(UIImage::decodesRun(), decodes);
    }
}

// A kept copy is a file on disk like any other outside input: one that does
// not decode to what its name promises counts as absent, is replaced by a
// good one, and never refuses the picture.
TEST_F(OutsidePicturesTest, ADamagedKeptCopyIsIgnoredAndReplaced) {
    const ns::Data logo = vantuo::test::blankPNG(1200, 800);
    const auto otherPicture = std::make_shared<UIImage>(50, 50, 1.0, std::vector<std::uint8_t>(50 * 50 * 4, 200));
    const struct {
        const char* name;
        void (*damage)(const std::filesystem::path& copy, const ns::Data& other);
    } cases[] = {
        {"no picture", [](const std::filesystem::path& copy, const ns::Data&) { std::ofstream(copy) << "garbled"; }},
        {"cut short",
         [](const std::filesystem::path& copy, const ns::Data&) {
             std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
         }},
        {"another picture's copy",
         [](const std::filesystem::path& copy, const ns::Data& other) {
             std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(other.data()),
                                                         std::streamsize(other.size()));
         }},
        {"a link to the copy",
         [](const std::filesystem::path& copy, const ns::Data&) {
             const auto elsewhere = copy.parent_path().parent_path() / "elsewhere.png";
             std::filesystem::rename(copy, elsewhere);
             std::filesystem::create_symlink(elsewhere, copy);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(pictures_);
        newRun();
        ASSERT_TRUE(fetched(logo, 120));
        ns::DispatchQueue::drainAll();
        ASSERT_EQ(kept().size(), 1u);
        const auto copy = kept()[0];
        c.damage(copy, otherPicture->pngData());
        newRun();
        const auto decodes = UIImage::decodesRun();
        const auto image = fetched(logo, 120);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->height(), 120);
        EXPECT_EQ(image->width(), 180);
        EXPECT_EQ(UIImage::decodesRun(), decodes + 1);
        EXPECT_EQ(textOf(record_), "");
        // A good copy stands in its place now.
        newRun();
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)));
        ASSERT_TRUE(fetched(logo, 120));
        EXPECT_EQ(UIImage::decodesRun(), decodes + 1);
    }
}

// The copies stay within the folder's bytes, the least recently used out.
TEST_F(OutsidePicturesTest, TheKeptCopiesStayWithinTheirBytes) {
    // A decode that gives 64 x 64 noisy pixels of a picture of 640 x 640.
    OutsidePictures::setDecoderForTesting([](const pw::Request&, const std::uint8_t* bytes, std::size_t size,
                                             const pw::Cancellation&) {
        pw::Result result;
        result.outcome = pw::Outcome::Decoded;
        result.width = result.height = 64;
        result.sourceWidth = result.sourceHeight = 640;
        result.rgba.resize(64 * 64 * 4);
        std::uint32_t seed = bytes[size - 1];
        for (auto& b : result.rgba) b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        return result;
    });
    const auto picture = [](int i) { return svgBytes("<svg><!-- " + std::to_string(i) + " --></svg>"); };
    ASSERT_TRUE(fetched(picture(0), 64));
    ns::DispatchQueue::drainAll();
    ASSERT_EQ(kept().size(), 1u);
    const auto each = std::filesystem::file_size(kept()[0]);
    // Room for four (a copy of more than a quarter of the folder is not
    // kept at all).
    const std::uintmax_t room = each * 4 + each / 2;
    newRun(room);
    for (int i = 1; i < 7; ++i) {
        ASSERT_TRUE(fetched(picture(i), 64));
        ns::DispatchQueue::drainAll();
    }
    std::uintmax_t bytes = 0;
    for (const auto& file : kept()) bytes += std::filesystem::file_size(file);
    EXPECT_LE(bytes, room);
    ASSERT_EQ(kept().size(), 4u);
    // The newest stay.
    newRun(room);
    // Only the copies decode now.
    OutsidePictures::setDecoderForTesting(
        [](const pw::Request& request, const std::uint8_t*, std::size_t, const pw::Cancellation&) {
            pw::Result result;
            if (request.kind != pw::Kind::PNG) return result;
            result.outcome = pw::Outcome::Decoded;
            result.width = result.height = result.sourceWidth = result.sourceHeight = 64;
            result.rgba.resize(64 * 64 * 4);
            return result;
        });
    for (int i = 3; i < 7; ++i) EXPECT_TRUE(fetched(picture(i), 64)) << i;
    EXPECT_FALSE(fetched(picture(2), 64));
}

// What becomes of a picture by what its decode came to: refused for the
// run, recorded for the next ones, or asked again.
TEST_F(OutsidePicturesTest, EachOutcomeRefusesThePictureForAsLongAsItShould) {
    const struct {
        pw::Outcome outcome;
        bool refusedForTheRun, recorded;
    } cases[] = {
        {pw::Outcome::Decoded, false, false},     {pw::Outcome::NotAPicture, true, false},
        {pw::Outcome::OverBound, true, false},    {pw::Outcome::Killed, true, true},
        {pw::Outcome::OverBudget, true, false},   {pw::Outcome::Stopped, false, false},
        {pw::Outcome::Unavailable, false, false},
    };
    int calls = 0;
    pw::Outcome outcome{};
    OutsidePictures::setDecoderForTesting(
        [&](const pw::Request& request, const std::uint8_t*, std::size_t, const pw::Cancellation&) {
            ++calls;
            pw::Result result;
            result.outcome = outcome;
            if (outcome == pw::Outcome::Decoded) {
                result.width = result.height = int(request.boxPixels);
                result.sourceWidth = result.sourceHeight = int(request.boxPixels) * 10;
                result.rgba.assign(std::size_t(result.width) * result.height * 4, 255);
            }
            return result;
        });
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        outcome = c.outcome;
        const ns::Data picture = svgBytes("<svg><!-- " + std::to_string(int(c.outcome)) + " --></svg>");
        calls = 0;
        EXPECT_EQ(bool(fetched(picture, 32)), c.outcome == pw::Outcome::Decoded);
        EXPECT_EQ(calls, 1);
        fetched(picture, 32);
        fetched(picture, 64);
        // Decoded: the other box; refused: nothing; else both asks again.
        EXPECT_EQ(calls, c.outcome == pw::Outcome::Decoded ? 2 : c.refusedForTheRun ? 1 : 3);
        newRun();
        std::filesystem::remove_all(pictures_);
        calls = 0;
        fetched(picture, 32);
        EXPECT_EQ(calls, c.recorded ? 0 : 1) << "at the next start";
    }
}

// The main thread waits a moment and draws on; the decode goes on, and the
// next ask has its picture without another decode.
TEST_F(OutsidePicturesTest, ADecodeThatOutlastsTheMainThreadsWaitIsKeptForTheNextAsk) {
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::atomic<int> calls{0};
    OutsidePictures::setDecoderForTesting(
        [&](const pw::Request&, const std::uint8_t*, std::size_t, const pw::Cancellation&) {
            ++calls;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return go; });
            pw::Result result;
            result.outcome = pw::Outcome::Decoded;
            result.width = result.height = result.sourceWidth = result.sourceHeight = 8;
            result.rgba.assign(8 * 8 * 4, 9);
            return result;
        });
    OutsidePictures::setMainThreadWait(0.05);
    const ns::Data logo = svgBytes("<svg width='8' height='8'/>");
    EXPECT_FALSE(UIImage::imageWithData(logo, 1.0, 8)) << "the decode is held";
    EXPECT_FALSE(UIImage::imageWithData(logo, 1.0, 8)) << "still held";
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    ns::DispatchQueue::drainAll();
    const auto image = UIImage::imageWithData(logo, 1.0, 8);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8);
    EXPECT_EQ(calls.load(), 1);
}

// A picture asked by its digest (as the rows ask for the store's logos):
// its bytes are read only when no kept copy serves the box, and at the
// next start the copy serves without the bytes being read or hashed.
TEST_F(OutsidePicturesTest, APictureAskedByItsDigestIsReadOnlyWhenNoCopyServes) {
    const ns::Data& picture = largeJPEG();
    const std::string digest = OutsidePictures::digestOf(picture);
    std::atomic<int> reads{0};
    auto ask = [&] {
        std::promise<UIImagePtr> answered;
        OutsidePictures::ask(
            digest,
            [&] {
                ++reads;
                return std::make_shared<const ns::Data>(picture);
            },
            1.0, 120, [&](const UIImagePtr& image) { answered.set_value(image); });
        return answered.get_future().get();
    };
    const auto first = ask();
    ASSERT_TRUE(first);
    EXPECT_EQ(reads.load(), 1);
    newRun();
    const auto hashed = OutsidePictures::digestsComputed();
    const auto again = ask();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width(), first->width());
    EXPECT_EQ(reads.load(), 1) << "the picture was read though its copy serves";
    EXPECT_EQ(OutsidePictures::digestsComputed(), hashed);
}

// An ask can be withdrawn: a decode that no ask waits for any more does
// not start, or is ended; one that another ask still waits for goes on.
TEST_F(OutsidePicturesTest, ADecodeNoAskWaitsForIsNotStartedOrIsEnded) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started, ended;
    bool released = false;
    OutsidePictures::setDecoderForTesting([&](const pw::Request&, const std::uint8_t* bytes, std::size_t size,
                                              const pw::Cancellation& cancel) {
        const std::string name(reinterpret_cast<const char*>(bytes) + 5, 1);
        std::unique_lock lock(mutex);
        started.push_back(name);
        changed.notify_all();
        // The program's ending of a decode ends the worker: it is seen here.
        while (!released && !cancel.cancelled()) changed.wait_for(lock, std::chrono::milliseconds(5));
        pw::Result result;
        if (cancel.cancelled()) {
            ended.push_back(name);
            changed.notify_all();
            result.outcome = pw::Outcome::Stopped;
            return result;
        }
        result.outcome = pw::Outcome::Decoded;
        result.width = result.height = result.sourceWidth = result.sourceHeight = 8;
        result.rgba.assign(8 * 8 * 4, 9);
        return result;
    });
    // Pictures "a" to "d", each an SVG whose sixth byte names it.
    auto bytesOf = [](char name) { return svgBytes(std::string("<svg ") + name + "='' width='8' height='8'/>"); };
    std::atomic<int> answers{0};
    std::map<char, std::vector<OutsidePictures::AskPtr>> asks;
    for (char name : {'a', 'b', 'c', 'd'}) {
        const auto bytes = std::make_shared<const ns::Data>(bytesOf(name));
        for (int twice = 0; twice < (name == 'b' ? 2 : 1); ++twice)
            asks[name].push_back(OutsidePictures::ask(
                OutsidePictures::digestOf(*bytes), [bytes] { return bytes; }, 1.0, 8,
                [&](const UIImagePtr&) { ++answers; }));
    }
    {
        // Two decodes at a time: "a" and "b" are under way, "c" and "d" wait.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started.size() == 2; }));
    }
    asks['a'][0]->cancel();
    asks['b'][0]->cancel();  // another ask still waits for "b"
    asks['c'][0]->cancel();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return !ended.empty(); }));
        released = true;
        changed.notify_all();
    }
    ns::DispatchQueue::drainAll();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ended, std::vector<std::string>{"a"});
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "d"})) << "a withdrawn decode started";
    EXPECT_EQ(answers.load(), 2) << "the second ask of b and the ask of d";
}

// A folder in the record's place would take no refusal, and every start
// would decode the refused picture again: it is moved aside, and told.
TEST_F(OutsidePicturesTest, ARecordThatIsAFolderIsMovedAsideAndTold) {
    std::filesystem::create_directories(record_ / "inside");
    vantuo::test::LogCapture log;
    newRun();
    log.stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(record_)));
    const auto aside = record_.parent_path() / "RefusedPictures.not-a-file";
    EXPECT_TRUE(std::filesystem::is_directory(aside / "inside"));
    bool told = false;
    for (const auto& line : log.lines()) told = told || line.find("moved aside as") != std::string::npos;
    EXPECT_TRUE(told);
    // A picture that ends its workers at their allowance (here 20 ms and a
    // nanosecond a pixel, far below what its decode takes) is recorded now,
    // and the next start does not decode it again.
    OutsidePictures::setAllowance(20, 1);
    EXPECT_FALSE(fetched(largeJPEG(), 2896));
    EXPECT_EQ(textOf(record_).size(), 65u);
    newRun();
    const auto decodes = UIImage::decodesRun();
    EXPECT_FALSE(fetched(largeJPEG(), 2896));
    EXPECT_EQ(UIImage::decodesRun(), decodes);
}

}  // namespace
