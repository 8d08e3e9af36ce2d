#include "model/VTOImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vantuo;

namespace {

// An image whose width names it, with `bytes` bytes of pixels (one row).
ui::UIImagePtr image(int width) {
    return std::make_shared<const ui::UIImage>(width, 1, 1.0, std::vector<std::uint8_t>(width * 4, 7));
}

TEST(VTOImageCache, StoresReplacesAndIgnoresMissingParts) {
    VTOImageCache cache;
    cache.setImage(image(2), "https://l.example/a.png");
    const auto again = image(2);
    cache.setImage(again, "https://l.example/a.png");
    EXPECT_EQ(cache.imageForUrl("https://l.example/a.png"), again) << "one of the same size replaces it";
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.byteCount(), 8u);

    cache.setImage(nullptr, "https://l.example/b.png");
    cache.setImage(image(3), "");
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_FALSE(cache.imageForUrl("https://l.example/b.png"));
    // Addresses are keys as written.
    EXPECT_FALSE(cache.imageForUrl("https://l.example/a.png/"));
    EXPECT_FALSE(cache.imageForUrl(""));
}

TEST(VTOImageCache, DropsTheLeastRecentlyUsedPastTheCountLimit) {
    VTOImageCache cache(3, 1 << 20);
    cache.setImage(image(1), "a");
    cache.setImage(image(2), "b");
    cache.setImage(image(3), "c");
    ASSERT_TRUE(cache.imageForUrl("a"));  // a is now the most recent
    cache.setImage(image(4), "d");
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_FALSE(cache.imageForUrl("b"));
    EXPECT_TRUE(cache.imageForUrl("a"));
    EXPECT_TRUE(cache.imageForUrl("c"));
    EXPECT_TRUE(cache.imageForUrl("d"));
}

TEST(VTOImageCache, DropsTheLeastRecentlyUsedPastTheByteLimit) {
    VTOImageCache cache(100, 100);
    cache.setImage(image(10), "a");  // 40 bytes
    cache.setImage(image(10), "b");  // 80
    cache.setImage(image(5), "c");   // 100: at the limit, nothing dropped
    EXPECT_EQ(cache.count(), 3u);
    cache.setImage(image(1), "d");   // 104: a goes
    EXPECT_FALSE(cache.imageForUrl("a"));
    EXPECT_EQ(cache.byteCount(), 64u);
    // An image larger than the whole budget still stays while it is the newest.
    cache.setImage(image(50), "huge");
    EXPECT_TRUE(cache.imageForUrl("huge"));
    EXPECT_EQ(cache.count(), 1u);
    cache.setLimits(100, 0);
    EXPECT_EQ(cache.count(), 1u);
    cache.setLimits(0, 100);
    EXPECT_EQ(cache.count(), 0u);
}

// A logo stored ready to draw holds its premultiplied copy as well: the
// byte limit counts both, so a list of large logos keeps to it.
TEST(VTOImageCache, WeighsAnImageWithItsDrawingCopy) {
    VTOImageCache cache(100, 4 * 40 * 40 * 4);
    for (int i = 0; i < 4; ++i) {
        auto logo = std::make_shared<const ui::UIImage>(40, 40, 1.0, std::vector<std::uint8_t>(40 * 40 * 4, 9));
        logo->surface();
        cache.setImage(logo, "logo" + std::to_string(i));
    }
    EXPECT_EQ(cache.count(), 2u) << "two logos and their copies fill the limit";
    EXPECT_LE(cache.byteCount(), 4u * 40 * 40 * 4);
}

// A logo brought down to a row's size (fewer pixels than points) does not
// serve a larger view, which decodes it again; one at its own size does.
TEST(VTOImageCache, AReducedPictureDoesNotServeALargerBox) {
    VTOImageCache cache;
    cache.setImage(std::make_shared<const ui::UIImage>(60, 60, 60.0 / 2896, std::vector<std::uint8_t>(60 * 60 * 4)),
                   "row");
    cache.setImage(image(30), "small");
    EXPECT_TRUE(cache.imageForUrl("row", 60));
    EXPECT_FALSE(cache.imageForUrl("row", 600));
    EXPECT_TRUE(cache.imageForUrl("row"));
    EXPECT_TRUE(cache.imageForUrl("small", 600)) << "it is all there is of it";
}

// A logo decoded for a row and for a header is held at both sizes; each box
// gets the smallest copy that covers it.
TEST(VTOImageCache, EachBoxGetsTheSmallestCopyThatCoversIt) {
    VTOImageCache cache;
    auto reduced = [](int side) {
        return std::make_shared<const ui::UIImage>(side, side, side / 1024.0, std::vector<std::uint8_t>(side * side * 4));
    };
    cache.setImage(reduced(120), "logo");
    cache.setImage(reduced(680), "logo");
    cache.setImage(reduced(120), "logo");  // the same size again replaces it
    EXPECT_EQ(cache.count(), 2u);
    const struct {
        int box;
        int side;  // 0: none serves
    } cases[] = {{50, 120}, {120, 120}, {121, 680}, {680, 680}, {681, 0}, {0, 680}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        const auto found = cache.imageForUrl("logo", c.box);
        EXPECT_EQ(found ? found->width() : 0, c.side);
    }
    // A picture at its own size is all there is: it serves any larger box.
    cache.setImage(image(64), "small");
    EXPECT_TRUE(cache.imageForUrl("small", 600));
}

TEST(VTOImageCache, SnapshotAndReplace) {
    VTOImageCache cache(2, 1 << 20);
    cache.setImage(image(1), "a");
    auto snapshot = cache.imageCache();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot.at("a")->width(), 1);
    cache.setImageCache({{"x", image(1)}, {"y", nullptr}, {"z", image(2)}, {"w", image(3)}});
    EXPECT_EQ(cache.count(), 2u);  // trimmed to the limit, missing images skipped
    EXPECT_FALSE(cache.imageForUrl("a"));
    EXPECT_FALSE(cache.imageForUrl("y"));
}

TEST(VTOImageCache, SharedInstance) {
    VTOImageCache::resetForTesting();
    EXPECT_EQ(&VTOImageCache::instance(), &VTOImageCache::instance());
    VTOImageCache::instance().setImage(image(1), "shared");
    EXPECT_TRUE(VTOImageCache::instance().imageForUrl("shared"));
    VTOImageCache::resetForTesting();
    EXPECT_FALSE(VTOImageCache::instance().imageForUrl("shared"));
}

// Background stores while the main thread reads: every hit is a whole image
// stored under that key, and the limits hold throughout.
TEST(VTOImageCache, ConcurrentStoresAndLookups) {
    VTOImageCache cache(50, 50 * 64 * 4);
    constexpr int kKeys = 200;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 5000; ++i) {
                int key = (i * 7 + w * 13) % kKeys;
                cache.setImage(image(key % 64 + 1), "https://l.example/" + std::to_string(key));
            }
        });
    }
    std::thread snapshotter([&] {
        while (!stop) EXPECT_LE(cache.imageCache().size(), 50u);
    });
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        int key = i % kKeys;
        if (auto found = cache.imageForUrl("https://l.example/" + std::to_string(key))) {
            ++hits;
            ASSERT_EQ(found->width(), key % 64 + 1);
            ASSERT_EQ(found->rgba().size(), static_cast<std::size_t>(found->width()) * 4);
        }
    }
    for (auto& t : writers) t.join();
    stop = true;
    snapshotter.join();
    EXPECT_LE(cache.count(), 50u);
    EXPECT_LE(cache.byteCount(), 50u * 64 * 4);
    (void)hits;
}

}  // namespace
