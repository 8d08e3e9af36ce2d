// The copies of decoded pictures kept for later starts, as files on disk
// that anyone with the home's rights may move, change or date: each is
// bound to its name, the folder stays within its bytes whatever their
// dates say, and a name claims no size a decode would not let through.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/PictureThumbnails.h"
#include "ui/core/UIImage.h"

#include <gtest/gtest.h>

namespace {

using ui::PictureThumbnails;
using ui::UIImage;

std::string bytesOfCopy(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void replaceCopy(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::shared_ptr<const UIImage> pixelsOfColour(std::uint8_t red, std::uint8_t green, int side = 64) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {red, green, 0, 255});
    return std::make_shared<const UIImage>(side, side, 1.0, std::move(rgba));
}

// A digest as the copies are named by (64 hexadecimal digits).
std::string fakeDigest(char c) { return std::string(64, c); }

// A folder of copies as a home keeps it, and its key outside it.
class KeptCopies : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.parent_path());
        start();
    }
    void TearDown() override { ns::DispatchQueue::drainAll(); }

    // The next start on the same folder.
    void start(std::uintmax_t bytes = 1u << 20) { thumbnails_.keepIn(folder_, bytes, key_); }

    PictureThumbnails::Name nameFor(char digest, int box = 64) const {
        return {fakeDigest(digest), 1000, box, 640, 640};
    }

    // Kept, and written.
    void keep(char digest, std::uint8_t red, std::uint8_t green) {
        thumbnails_.keep(nameFor(digest), pixelsOfColour(red, green));
        ns::DispatchQueue::drainAll();
    }

    std::optional<ns::Data> read(char digest) {
        const auto kept = thumbnails_.find(fakeDigest(digest), 1000, 64);
        return kept ? thumbnails_.read(*kept) : std::nullopt;
    }

    std::filesystem::path fileOf(char digest) {
        const auto kept = thumbnails_.find(fakeDigest(digest), 1000, 64);
        return kept ? kept->file : std::filesystem::path();
    }

    vantuo::test::TempDir dir_;
    const std::filesystem::path folder_ = dir_.path() / "Library" / "Caches" / "Pictures";
    const std::filesystem::path key_ = dir_.path() / "Library" / "Preferences" / "PictureCopies.key";
    PictureThumbnails thumbnails_;
};

// A copy put under another copy's name, or changed into another picture
// (every checksum of its PNG right), or kept without its binding, is no
// copy of that name: read as absent, so the picture is decoded anew.
TEST_F(KeptCopies, ACopyIsReadOnlyUnderTheNameItWasKeptUnder) {
    const struct {
        const char* name;
        void (*damage)(const std::filesystem::path& red, const std::filesystem::path& green);
    } cases[] = {
        {"the other copy moved under its name",
         [](const std::filesystem::path& red, const std::filesystem::path& green) {
             std::filesystem::rename(green, red);
         }},
        {"its picture replaced by the other's, its binding kept",
         [](const std::filesystem::path& red, const std::filesystem::path& green) {
             const std::string mine = bytesOfCopy(red), other = bytesOfCopy(green);
             const auto png = mine.find("\x89PNG"), otherPNG = other.find("\x89PNG");
             replaceCopy(red, mine.substr(0, png) + other.substr(otherPNG));
         }},
        {"a plain PNG of the picture, unbound",
         [](const std::filesystem::path& red, const std::filesystem::path&) {
             const std::string mine = bytesOfCopy(red);
             replaceCopy(red, mine.substr(mine.find("\x89PNG")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        start();
        keep('a', 255, 0);
        keep('b', 0, 255);
        ASSERT_TRUE(read('a'));
        ASSERT_TRUE(read('b'));
        c.damage(fileOf('a'), fileOf('b'));
        start();
        EXPECT_FALSE(read('a'));
    }
    // The same copy read again at a later start, untouched.
    std::filesystem::remove_all(folder_);
    start();
    keep('c', 1, 2);
    start();
    EXPECT_TRUE(read('c'));
}

// A new key (the key file lost, or another home's) unbinds every copy kept
// under the old one.
TEST_F(KeptCopies, CopiesKeptUnderAnotherKeyAreNotRead) {
    keep('a', 255, 0);
    std::filesystem::remove(key_);
    start();
    EXPECT_FALSE(read('a'));
    keep('a', 255, 0);
    EXPECT_TRUE(read('a'));
    EXPECT_EQ(std::filesystem::status(key_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Copies dated in the future do not hold the folder for good: once it is
// full, they go before the copies kept now, which stay for the next start.
TEST_F(KeptCopies, CopiesDatedInTheFutureGoFirst) {
    keep('a', 1, 1);
    const auto each = std::filesystem::file_size(fileOf('a'));
    const std::uintmax_t room = each * 4 + each / 2;
    start(room);
    for (const char digest : {'a', 'b', 'c', 'd'}) keep(digest, 1, 1);
    const auto future = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24 * 3650);
    for (const char digest : {'a', 'b', 'c', 'd'}) std::filesystem::last_write_time(fileOf(digest), future);
    start(room);
    for (const char digest : {'1', '2', '3', '4'}) keep(digest, 2, 2);
    start(room);
    for (const char digest : {'1', '2', '3', '4'}) EXPECT_TRUE(read(digest)) << digest;
    for (const char digest : {'a', 'b', 'c', 'd'}) EXPECT_FALSE(read(digest)) << digest;
}

// A copy's name cannot claim a picture larger than a decode lets through
// (which the row would draw at that size in points).
TEST_F(KeptCopies, ANameClaimingASizeOverTheDecodeBoundsIsNoCopy) {
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"a billion pixels a side", 999'999'999, 999'999'999},
                 {"one side over the bounds", UIImage::kMaxDimension + 1, 10},
                 {"more pixels than the bounds", UIImage::kMaxDimension, UIImage::kMaxDimension}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnails_.keep({fakeDigest('e'), 1000, 64, c.width, c.height}, pixelsOfColour(9, 9));
        ns::DispatchQueue::drainAll();
        start();
        EXPECT_FALSE(thumbnails_.find(fakeDigest('e'), 1000, 64));
    }
    thumbnails_.keep({fakeDigest('f'), 1000, 64, 8192, 2048}, pixelsOfColour(9, 9));
    ns::DispatchQueue::drainAll();
    start();
    EXPECT_TRUE(thumbnails_.find(fakeDigest('f'), 1000, 64)) << "the largest picture the bounds let through";
}

// A PNG logo of one colour.
ns::Data stationLogo(std::uint8_t red, std::uint8_t green) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 400 * 200; ++i) rgba.insert(rgba.end(), {red, green, 0, 255});
    return UIImage(400, 200, 1.0, std::move(rgba)).pngData();
}

std::uint32_t colourShownAt64(const ns::Data& logo) {
    ui::UIImagePtr image;
    std::thread fetch([&] { image = UIImage::imageWithData(logo, 1.0, 64); });
    fetch.join();
    if (!image) return 0;
    const std::uint8_t* p = image->rgba().data();
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// Through the program's road, with the real worker: two stations' kept
// logos swapped on disk, and each station still shows its own.
TEST(KeptCopiesOfLogos, SwappedOnDiskEachStationShowsItsOwn) {
    vantuo::test::TempDir dir;
    const auto caches = dir.path() / "Caches";
    std::filesystem::create_directories(caches);
    const auto red = stationLogo(255, 0), green = stationLogo(0, 255);
    UIImage::recordRefusalsIn(caches / "RefusedPictures");
    ui::OutsidePictures::keepThumbnailsIn(caches / "Pictures");
    ASSERT_EQ(colourShownAt64(red), 0xff0000u);
    ASSERT_EQ(colourShownAt64(green), 0x00ff00u);
    ns::DispatchQueue::drainAll();
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(caches / "Pictures")) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 2u);
    const auto aside = caches / "aside";
    std::filesystem::rename(copies[0], aside);
    std::filesystem::rename(copies[1], copies[0]);
    std::filesystem::rename(aside, copies[1]);

    UIImage::recordRefusalsIn(caches / "RefusedPictures");
    ui::OutsidePictures::keepThumbnailsIn(caches / "Pictures");
    const auto decodes = UIImage::decodesRun();
    EXPECT_EQ(colourShownAt64(red), 0xff0000u);
    EXPECT_EQ(colourShownAt64(green), 0x00ff00u);
    EXPECT_EQ(UIImage::decodesRun(), decodes + 2) << "decoded anew";
    ns::DispatchQueue::drainAll();
    UIImage::recordRefusalsIn({});
    ui::OutsidePictures::keepThumbnailsIn({});
}

}  // namespace
