#include "ui/core/UIImage.h"

#include <cairo.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "support/DecodedPicture.h"
#include "support/ProgressiveJPEG.h"
#include "support/TestEnvironment.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/UIColor.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

namespace {

// Pictures whose decode a test asserts are asked as a fetch asks: the main
// thread's own short wait is what the tests of that wait look at.
using vantuo::test::pictureOffTheMainThread;

// Encodes a solid-colour image with the stb writer.
ns::Data encode(int width, int height, std::array<std::uint8_t, 4> rgba, bool jpeg = false) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    ns::Data out;
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<ns::Data*>(context)->insert(static_cast<ns::Data*>(context)->end(), bytes, bytes + size);
    };
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, width, height, 4, pixels.data(), 100);
    else
        stbi_write_png_to_func(sink, &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

TEST(UIImage, DecodesPNG) {
    auto image = pictureOffTheMainThread(encode(3, 2, {10, 20, 30, 128}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 3);
    EXPECT_EQ(image->height(), 2);
    EXPECT_EQ(image->byteCount(), 3u * 2u * 4u);
    EXPECT_EQ(image->rgba()[0], 10);
    EXPECT_EQ(image->rgba()[3], 128);
    EXPECT_EQ(image->rgba()[23], 128);
}

// A chunk that claims more bytes than the file holds is refused before the
// decoder sizes a buffer from it; a whole PNG with bytes after its end
// still decodes.
TEST(UIImage, RefusesPNGChunksLongerThanTheFile) {
    ns::Data png = encode(8, 8, {1, 2, 3, 255});
    ns::Data trailing = png;
    trailing.insert(trailing.end(), {'x', 'y'});
    EXPECT_TRUE(pictureOffTheMainThread(trailing));
    ns::Data damaged = png;
    // The chunk after the header (8 signature + 25 header bytes) claims 1.9 GB.
    damaged[33] = 0x73;
    damaged[34] = 0x63;
    EXPECT_FALSE(pictureOffTheMainThread(damaged));
    ns::Data truncated(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(pictureOffTheMainThread(truncated));
}

TEST(UIImage, DecodesJPEG) {
    auto image = pictureOffTheMainThread(encode(8, 8, {200, 40, 40, 255}, true), 2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8);
    EXPECT_DOUBLE_EQ(image->scale(), 2.0);
    EXPECT_DOUBLE_EQ(image->pointWidth(), 4.0);
    EXPECT_NEAR(image->rgba()[0], 200, 8);
    EXPECT_NEAR(image->rgba()[1], 40, 8);
    EXPECT_EQ(image->rgba()[3], 255);
}

TEST(UIImage, DecodesGIF) {
    // A 1 x 1 GIF whose one pixel is colour 0 (red) of the global table.
    const ns::Data gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02,
                          0x02, 0x44, 0x01, 0x00, 0x3B};
    auto image = pictureOffTheMainThread(gif);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1);
    EXPECT_EQ(image->rgba()[0], 0xFF);
    EXPECT_EQ(image->rgba()[1], 0x00);
}

TEST(UIImage, RefusesWhatIsNoImage) {
    ns::Data png = encode(4, 4, {1, 2, 3, 4});
    ns::Data truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    const std::string html = "<html>not found</html>";
    for (const ns::Data& data : {ns::Data{}, truncated, ns::Data(html.begin(), html.end()), ns::Data(1000, 0)})
        EXPECT_FALSE(pictureOffTheMainThread(data));
}

TEST(UIImage, RefusesOversizedImages) {
    EXPECT_TRUE(pictureOffTheMainThread(encode(ui::UIImage::kMaxDimension, 1, {0, 0, 0, 255})));
    EXPECT_FALSE(pictureOffTheMainThread(encode(ui::UIImage::kMaxDimension + 1, 1, {0, 0, 0, 255})));
    EXPECT_FALSE(pictureOffTheMainThread(encode(1, ui::UIImage::kMaxDimension + 1, {0, 0, 0, 255})));
}

TEST(UIImage, TravelsInsideValues) {
    auto image = pictureOffTheMainThread(encode(1, 1, {0, 0, 0, 0}));
    ns::Value v(image);
    EXPECT_EQ(v.getObjectAs<ui::UIImage>(), image);
    EXPECT_EQ(image->className(), "UIImage");
}

}  // namespace

namespace {

using namespace ui;

TEST(UIImage, RefusesHugeDeclaredSizesWithoutReadingPixels) {
    // A PNG header that declares 100000 x 100000 pixels and carries none.
    ns::Data png = encode(1, 1, {0, 0, 0, 255});
    png[16] = 0x00, png[17] = 0x01, png[18] = 0x86, png[19] = 0xA0;  // width
    png[20] = 0x00, png[21] = 0x01, png[22] = 0x86, png[23] = 0xA0;  // height
    EXPECT_FALSE(pictureOffTheMainThread(png));
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>";
    EXPECT_FALSE(pictureOffTheMainThread(ns::Data(svg.begin(), svg.end())));
    // Each side allowed, the whole (25 million pixels) too much to render.
    const std::string wide = "<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='5000'/>";
    EXPECT_FALSE(pictureOffTheMainThread(ns::Data(wide.begin(), wide.end())));
    const std::string broken = "<svg xmlns='http://www.w3.org/2000/svg' width='10'";
    EXPECT_FALSE(pictureOffTheMainThread(ns::Data(broken.begin(), broken.end())));
}

TEST(UIImage, RendersSVGAtTheScale) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'>"
        "<rect width='10' height='10' fill='#ff0000'/></svg>";
    auto image = UIImage::imageWithSVGData(ns::Data(svg.begin(), svg.end()), {0, 0}, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 20);
    EXPECT_EQ(image->height(), 40);
    EXPECT_EQ(image->size(), (CGSize{10, 20}));
    EXPECT_EQ(image->rgba()[0], 255);
    EXPECT_EQ(image->rgba()[3], 255);
    EXPECT_EQ(image->rgba()[(30 * 20 + 5) * 4 + 3], 0);  // below the rectangle
}

TEST(UIImage, IconGlyphsByName) {
    auto icon = UIImage::iconNamed("play_arrow", 24);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->isTemplate());
    EXPECT_EQ(icon->size(), (CGSize{24, 24}));
    // Ink in the middle, none in the corner.
    const int w = icon->width();
    EXPECT_GT(icon->rgba()[((w / 2) * w + w / 2) * 4 + 3], 128);
    EXPECT_EQ(icon->rgba()[3], 0);
    EXPECT_FALSE(UIImage::iconNamed("no_such_icon_name", 24));
}

TEST(UIImage, NamedImagesComeFromTheResourcesAtTheScreenScale) {
    vantuo::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "images");
    auto write = [&](const std::string& name, const ns::Data& data) {
        std::ofstream(dir.path() / "images" / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    };
    write("logo.png", encode(4, 4, {255, 0, 0, 255}));
    write("logo@2x.png", encode(8, 8, {0, 255, 0, 255}));
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='6' height='6'><rect width='6' height='6'/></svg>";
    write("shape.svg", ns::Data(svg.begin(), svg.end()));
    setenv("VANTUO_RESOURCES", dir.path().c_str(), 1);
    ns::Bundle::resetForTesting();
    UIImage::clearNamedCacheForTesting();
    auto logo = UIImage::imageNamed("logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->scale(), 2);
    EXPECT_EQ(logo->size(), (CGSize{4, 4}));
    EXPECT_EQ(logo->rgba()[1], 255);
    EXPECT_EQ(UIImage::imageNamed("logo"), logo);  // loaded once
    auto shape = UIImage::imageNamed("shape");
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->width(), 12);
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    unsetenv("VANTUO_RESOURCES");
    ns::Bundle::resetForTesting();
    UIImage::clearNamedCacheForTesting();
}

// Two halves: left red, right opaque blue; 4x2 pixels at scale 1.
UIImagePtr halves() {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::array<std::uint8_t, 4> c = x < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                        : std::array<std::uint8_t, 4>{0, 0, 255, 255};
            px.insert(px.end(), c.begin(), c.end());
        }
    return std::make_shared<const UIImage>(4, 2, 1.0, px);
}

TEST(UIImage, RasterOperations) {
    auto image = halves();
    auto grey = image->grayscaleImage();
    EXPECT_EQ(grey->rgba()[0], grey->rgba()[1]);
    EXPECT_EQ(grey->rgba()[0], 76);  // red's luma

    double r, g, b, a;
    image->averageColor()->getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, 0.5, 0.01);
    EXPECT_NEAR(b, 0.5, 0.01);
    EXPECT_NEAR(a, 1.0, 0.01);

    auto right = image->croppedImage({2, 0, 10, 10});
    ASSERT_TRUE(right);
    EXPECT_EQ(right->width(), 2);
    EXPECT_EQ(right->rgba()[2], 255);
    EXPECT_FALSE(image->croppedImage({10, 10, 2, 2}));

    auto blurred = image->blurredImage(4);
    EXPECT_EQ(blurred->width(), 4);
    EXPECT_GT(blurred->rgba()[(1 * 4 + 1) * 4 + 2], 0);  // blue bled into red

    auto big = image->scaledImage({8, 4}, 1);
    EXPECT_EQ(big->width(), 8);

    auto solid = UIImage::imageWithColor(*UIColor::colorWithRGBA(0, 1, 0, 1), {3, 3}, 2);
    EXPECT_EQ(solid->width(), 6);
    EXPECT_EQ(solid->rgba()[1], 255);
}

TEST(UIImage, TintingBlendModesKeepTheShape) {
    // Half clear, half white.
    std::vector<std::uint8_t> px = {0, 0, 0, 0, 255, 255, 255, 255};
    auto image = std::make_shared<const UIImage>(2, 1, 1.0, px);
    struct Case {
        CGBlendMode mode;
        std::array<int, 4> expectRight;
    };
    for (const auto& c : {Case{CGBlendMode::DestinationIn, {255, 0, 0, 255}},
                          Case{CGBlendMode::Luminosity, {255, 255, 255, 255}},
                          Case{CGBlendMode::Color, {255, 255, 255, 255}}}) {
        auto tinted = image->imageTintedWithColor(*UIColor::redColor(), c.mode);
        ASSERT_TRUE(tinted);
        EXPECT_EQ(tinted->rgba()[3], 0) << int(c.mode);
        const auto& t = tinted->rgba();
        EXPECT_NEAR(t[4], c.expectRight[0], 3) << int(c.mode);
        EXPECT_NEAR(t[5], c.expectRight[1], 3) << int(c.mode);
        EXPECT_EQ(t[7], c.expectRight[3]) << int(c.mode);
    }
    // Colour mode on a grey keeps its lightness and takes the hue.
    std::vector<std::uint8_t> greyPx = {128, 128, 128, 255};
    auto tinted = std::make_shared<const UIImage>(1, 1, 1.0, greyPx)->imageTintedWithColor(*UIColor::redColor(), CGBlendMode::Color);
    EXPECT_GT(tinted->rgba()[0], tinted->rgba()[1] + 40);
}

TEST(UIImage, ResizableImagesKeepTheirCaps) {
    // 3x3 pixels: a red frame around a blue centre; caps of 1 point.
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 9; ++i) {
        const bool centre = i == 4;
        const std::array<std::uint8_t, 4> c = centre ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                                                     : std::array<std::uint8_t, 4>{255, 0, 0, 255};
        px.insert(px.end(), c.begin(), c.end());
    }
    auto frame = std::make_shared<const UIImage>(3, 3, 1.0, px)->resizableImageWithCapInsets({1, 1, 1, 1});
    auto drawn = UIImage::imageWithDrawing({30, 30}, 1, false, [&](cairo_t* cr) { frame->drawInRect(cr, {0, 0, 30, 30}); });
    auto at = [&](int x, int y) { return drawn->rgba()[(y * 30 + x) * 4 + 2]; };  // blue channel
    EXPECT_EQ(at(0, 15), 0);    // left cap stays one point of red
    EXPECT_EQ(at(15, 15), 255); // the centre stretches
    EXPECT_GT(at(2, 15), 200);
}

}  // namespace

namespace {

ns::Data bytesOf(const std::string& s) { return ns::Data(s.begin(), s.end()); }

// Ten levels of four nested <use> elements: a million circles once expanded.
std::string useBomb(int levels) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                      "width='100' height='100'><defs><circle id='l0' r='1'/>";
    for (int i = 1; i <= levels; ++i) {
        svg += "<g id='l" + std::to_string(i) + "'>";
        for (int k = 0; k < 4; ++k) svg += "<use xlink:href='#l" + std::to_string(i - 1) + "'/>";
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href='#l" + std::to_string(levels) + "'/></svg>";
}

std::string blurredCircles(int count, int side = 1000) {
    const std::string s = std::to_string(side), half = std::to_string(side / 2), r = std::to_string(side * 2 / 5);
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s +
                      "'><filter id='b'><feGaussianBlur stdDeviation='4'/></filter>";
    for (int i = 0; i < count; ++i) svg += "<circle cx='" + half + "' cy='" + half + "' r='" + r + "' filter='url(#b)'/>";
    return svg + "</svg>";
}

}  // namespace

TEST(UIImage, RefusesSVGDocumentsOverTheirBoundsBeforeRendering) {
    std::string deep = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    for (int i = 0; i < 200; ++i) deep += "<g>";
    for (int i = 0; i < 200; ++i) deep += "</g>";
    deep += "</svg>";
    const struct {
        const char* name;
        std::string svg;
    } cases[] = {
        {"ten levels of four nested uses", useBomb(10)},
        {"400 blurred circles", blurredCircles(400)},
        {"a reference cycle", "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                              "width='10' height='10'><g id='a'><use xlink:href='#b'/></g>"
                              "<g id='b'><use xlink:href='#a'/></g></svg>"},
        {"nesting 200 deep", deep},
        {"a size of 1e300", "<svg xmlns='http://www.w3.org/2000/svg' width='1e300' height='1e300'/>"},
        {"a negative size", "<svg xmlns='http://www.w3.org/2000/svg' width='-5' height='10'/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pictureOffTheMainThread(bytesOf(c.svg)));
    }
    EXPECT_FALSE(ui::svgOverBounds(bytesOf(useBomb(10))).empty());
    EXPECT_FALSE(ui::svgOverBounds(bytesOf(blurredCircles(400))).empty());
    // Within the bounds the same shapes draw: a few levels of uses, a few blurs.
    EXPECT_EQ(ui::svgOverBounds(bytesOf(useBomb(3))), "");
    auto image = pictureOffTheMainThread(bytesOf(useBomb(3)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 100);
    EXPECT_TRUE(pictureOffTheMainThread(bytesOf(blurredCircles(4, 100))));
}

namespace {

// A busy machine, made here: every worker of the shared pool is held, so no
// decode can start, under a short budget, until `release`.
class HeldPool {
public:
    HeldPool() {
        for (int i = 0; i < kPool; ++i)
            ns::DispatchQueue::global()->async([this] {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return go_; });
            });
        ui::OutsidePictures::setMainThreadWait(0.2);
    }
    ~HeldPool() { release(); }

    // Lets the held workers go, and waits for what they then run.
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (go_) return;
            go_ = true;
        }
        released_.notify_all();
        ns::DispatchQueue::drainAll();
        ui::OutsidePictures::setMainThreadWait(ui::OutsidePictures::kMainThreadWait);
    }

private:
    static constexpr int kPool = 64;
    std::mutex mutex_;
    std::condition_variable released_;
    bool go_ = false;
};

}  // namespace

// A decode kept waiting by a busy machine, not by its own cost, misses the
// main thread's waits alone; the picture is there once the machine has room.
TEST(UIImage, APictureOnlyKeptWaitingCountsAsMissingForThatWaitAlone) {
    const ns::Data logo = encode(3, 3, {9, 8, 7, 255});
    HeldPool busy;
    EXPECT_FALSE(UIImage::imageWithData(logo)) << "no worker was free to decode it";
    EXPECT_FALSE(UIImage::imageWithData(logo)) << "that decode still waits";
    busy.release();
    EXPECT_TRUE(UIImage::imageWithData(logo)) << "its decode cost nothing: the picture is not refused";
}

// A list's logo is decoded for a worker thread (its fetch), whose wait
// costs nothing: a busy machine that keeps the decode from starting for
// longer than the main thread waits leaves the main thread without the
// picture, but not the worker, which gets it once the machine has room. The
// main thread's own two misses here are what keep the pool held past its
// wait.
TEST(UIImage, AWorkerWaitsForItsDecodePastTheMainThreadsWait) {
    const ns::Data logo = encode(3, 3, {1, 9, 1, 255});
    HeldPool busy;
    UIImagePtr forWorker;
    std::thread worker([&] { forWorker = UIImage::imageWithData(logo); });
    EXPECT_FALSE(UIImage::imageWithData(encode(3, 3, {2, 2, 2, 255}))) << "the main thread waits a moment";
    EXPECT_FALSE(UIImage::imageWithData(encode(3, 3, {3, 3, 3, 255})));
    // The worker's decode needs a worker of the pool: released before the
    // join, whatever a failed check above left.
    busy.release();
    worker.join();
    ASSERT_TRUE(forWorker);
    EXPECT_EQ(forWorker->width(), 3);
}

// A CPU allowance the decode runs far over: milliseconds, and next to
// nothing a pixel (the program's share a pixel would grow it with the
// drawing).
constexpr std::uint32_t kShortAllowance = 200;

TEST(UIImage, APictureOverItsAllowanceCountsAsMissingFromThenOn) {
    // Within the weighing's bounds, but slow: 60 blurs of a megapixel.
    const ns::Data slow = bytesOf(blurredCircles(60));
    ASSERT_EQ(ui::svgOverBounds(slow), "");
    ui::OutsidePictures::setAllowance(kShortAllowance, 1);
    EXPECT_FALSE(UIImage::imageWithData(slow));
    ns::DispatchQueue::drainAll();
    ui::OutsidePictures::setAllowance(0, 0);
    // Remembered: no second decode, whatever the allowance is now.
    EXPECT_FALSE(pictureOffTheMainThread(slow));
    // Small pictures still decode within the default budget.
    EXPECT_TRUE(pictureOffTheMainThread(encode(2, 2, {1, 2, 3, 255})));
}

namespace {

ns::Data dataOf(const std::vector<std::uint8_t>& bytes) { return ns::Data(bytes.begin(), bytes.end()); }

}  // namespace

// The decoder walks every block of a picture once a scan, however few bytes
// the scan has: a progressive picture whose last scan is written again
// 20,000 times (293 KB) took 19 s. A JPEG of more scans than an encoder
// writes is refused by the worker's weighing, each of a list of them that
// differ by a byte as well, once a run; a real progression decodes.
TEST(UIImage, AJPEGOfMoreScansThanAnEncoderWritesIsRefusedWithoutDecoding) {
    const auto real = vantuo::test::progressiveJPEG(256, 128);
    ASSERT_EQ(vantuo::test::jpegScans(real), 10u);
    const auto decoded = pictureOffTheMainThread(dataOf(real));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 256);
    // A script of 64 scans, each component's AC in 21 bands.
    const auto finest = vantuo::test::progressiveJPEG(256, 128, 21);
    ASSERT_EQ(vantuo::test::jpegScans(finest), ui::ImageBounds::kMaxJPEGScans);
    EXPECT_EQ(ui::jpegOverBounds(dataOf(finest)), "");
    EXPECT_TRUE(pictureOffTheMainThread(dataOf(finest)));
    EXPECT_EQ(ui::jpegOverBounds(dataOf(vantuo::test::withLastScanRepeated(finest, 1))), "more scans than the bound");

    const auto logo = vantuo::test::progressiveJPEG(2048, 1024);
    const std::uint64_t decodes = UIImage::decodesRun();
    for (std::uint32_t station = 0; station < 24; ++station) {
        const ns::Data bomb = dataOf(vantuo::test::withLastScanRepeated(logo, 20'000, station));
        EXPECT_FALSE(pictureOffTheMainThread(bomb)) << station;
        EXPECT_FALSE(pictureOffTheMainThread(bomb)) << station << ", asked again";
    }
    EXPECT_EQ(UIImage::decodesRun(), decodes + 24) << "a scan bomb was handed over again";
}

// libxml2 checks each attribute of an element against every other: an SVG
// logo with one rect of 100,000 attributes kept decodes at 25 s of CPU each.
// The worker refuses it before it parses it, once a run.
TEST(UIImage, AnSVGElementOfThousandsOfAttributesIsRefusedBeforeItIsParsed) {
    const auto svg = [](int attributes) {
        std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='5' height='5'";
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int i = 0; i < attributes; ++i)
            text += std::string(" ") + kLetters[i % 52] + kLetters[i / 52 % 52] + kLetters[i / 2704 % 52] + "=''";
        return bytesOf(text + "/></svg>");
    };
    EXPECT_EQ(ui::svgOverBounds(svg(100'000)), "an element has more than 256 attributes");
    const std::uint64_t decodes = UIImage::decodesRun();
    EXPECT_FALSE(pictureOffTheMainThread(svg(100'000)));
    EXPECT_FALSE(pictureOffTheMainThread(svg(100'000)));
    EXPECT_EQ(UIImage::decodesRun(), decodes + 1);
    EXPECT_TRUE(pictureOffTheMainThread(svg(20)));
}

// A picture whose decode ran over its allowance on its own CPU time is kept
// in the record: the next run, which reads the record again, refuses it at
// once, without decoding it, from the cache or from the network alike.
TEST(UIImage, APictureOverItsAllowanceIsNotDecodedAgainInTheNextRun) {
    vantuo::test::TempDir dir;
    const auto record = dir.path() / "Caches" / "RefusedPictures";
    UIImage::recordRefusalsIn(record);
    const ns::Data slow = bytesOf(blurredCircles(30));
    ui::OutsidePictures::setAllowance(kShortAllowance, 1);
    EXPECT_FALSE(UIImage::imageWithData(slow));
    // A decode that outlasts the main thread's wait goes on, and is
    // recorded when it ends.
    ns::DispatchQueue::drainAll();
    ui::OutsidePictures::setAllowance(0, 0);
    std::ifstream file(record);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line.size(), 64u);

    UIImage::recordRefusalsIn(record);
    const std::uint64_t decodes = UIImage::decodesRun();
    EXPECT_FALSE(pictureOffTheMainThread(slow));
    EXPECT_EQ(UIImage::decodesRun(), decodes) << "decoded again in the next run";
    // Other pictures decode as before.
    EXPECT_TRUE(pictureOffTheMainThread(encode(2, 2, {1, 2, 3, 255})));
    UIImage::recordRefusalsIn({});
}
