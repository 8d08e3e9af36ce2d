// Pictures from outside through the road the program takes: the picture
// worker, a process of its own for each picture, bounded in memory and CPU
// time.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <sys/resource.h>

#include "foundation/Codec.h"
#include "foundation/DispatchQueue.h"
#include "support/InflatingPNG.h"
#include "support/ProgressiveJPEG.h"
#include "support/TestEnvironment.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/OutsidePictures.h"
#include "ui/core/PictureWorker.h"
#include "ui/core/UIImage.h"

#include <gtest/gtest.h>

namespace {

using ui::UIImage;

ns::Data bytesOfText(const std::string& s) { return ns::Data(s.begin(), s.end()); }

std::string feConvolve21() {
    std::string ones;
    for (int i = 0; i < 441; ++i) ones += i ? " 1" : "1";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><filter id='f'>"
           "<feConvolveMatrix order='21' kernelMatrix='" + ones + "'/></filter>"
           "<rect width='10' height='10' filter='url(#f)'/></svg>";
}

double ownCPUSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long ownPeakKB() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

std::string sha256Hex(const ns::Data& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string recordText(const std::filesystem::path& record) {
    std::ifstream in(record);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture decoded as a list's fetch decodes it: off the main thread,
// which waits for the outcome, not only the budget.
ui::UIImagePtr decodedAsAFetch(const ns::Data& bytes, int shownPixels = 0) {
    ui::UIImagePtr image;
    std::thread fetch([&] { image = UIImage::imageWithData(bytes, 1.0, shownPixels); });
    fetch.join();
    return image;
}

class PictureWorker : public ::testing::Test {
protected:
    void SetUp() override { UIImage::recordRefusalsIn(record_); }
    void TearDown() override {
        ns::DispatchQueue::drainAll();
        ui::OutsidePictures::setAllowance(0, 0);
        UIImage::recordRefusalsIn({});
    }
    vantuo::test::TempDir dir_;
    const std::filesystem::path record_ = dir_.path() / "Caches" / "RefusedPictures";
};

std::string svgOf(const std::string& size, const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + size + "' height='" + size + "'>" + body + "</svg>";
}

std::string filtered(const std::string& size, const std::string& primitive, const std::string& units = "") {
    return svgOf(size, "<filter id='f'" + units + ">" + primitive + "</filter><rect width='" + size + "' height='" +
                           size + "' filter='url(#f)'/>");
}

std::string embedding(const char* type, const ns::Data& picture) {
    return svgOf("64", std::string("<image width='64' height='64' href='data:") + type + ";base64," +
                           ns::Codec::base64Encode(picture.data(), picture.size()) + "'/>");
}

// An SVG embedded as a data: address without base64.
std::string embeddingText(const std::string& svg) {
    std::string escaped;
    for (const char c : svg) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '=' || c == '/' || c == ':' || c == '.')
            escaped += c;
        else
            escaped += std::string("%") + kHex[(c >> 4) & 15] + kHex[c & 15];
    }
    return svgOf("64", "<image width='64' height='64' href='data:image/svg+xml," + escaped + "'/>");
}

// Shapes of SVG logo whose decoding aborts or costs without bound, each
// refused by the worker's weighing before its decoder sees it: a list of
// them costs what weighing its bytes costs, once a run, and blames no
// worker's death on them. Beside each its honest twin, which decodes.
TEST_F(PictureWorker, FiltersAndEmbeddedPicturesNoDecoderCanCarryOutAreRefusedByTheWeighing) {
    std::string ones;
    for (int i = 0; i < 441; ++i) ones += i ? " 1" : "1";
    const auto scanBomb = vantuo::test::withLastScanRepeated(vantuo::test::progressiveJPEG(512, 512), 5'000);
    const auto smallJPEG = vantuo::test::progressiveJPEG(32, 32);
    ns::Data tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0f, 0x0f, 0x0f, 0x0f, 32, 8};
    tga.resize(72, 0x41);
    const std::string noisy = filtered("256", "<feTurbulence baseFrequency='0.05' numOctaves='100000'/>");
    const struct {
        const char* name;
        std::string hostile, honest;
    } cases[] = {
        {"a convolution of order 21 (the SVG library panics)",
         feConvolve21(), filtered("10", "<feConvolveMatrix order='3' kernelMatrix='1 1 1 1 1 1 1 1 1'/>")},
        {"an order of two values, the second 21",
         filtered("10", "<feConvolveMatrix order='3 21' kernelMatrix='" + ones + "'/>"), ""},
        {"100,000 noise octaves", noisy, filtered("256", "<feTurbulence baseFrequency='0.05' numOctaves='4'/>")},
        {"morphology radius 400 on 2048", filtered("2048", "<feMorphology radius='400'/>"),
         filtered("2048", "<feMorphology radius='20'/>")},
        {"morphology radius of half the element's box",
         filtered("2048", "<feMorphology radius='0.5'/>", " primitiveUnits='objectBoundingBox'"),
         filtered("2048", "<feMorphology radius='0.01'/>", " primitiveUnits='objectBoundingBox'")},
        {"a JPEG of 5,000 scans embedded",
         embedding("image/jpeg", ns::Data(scanBomb.begin(), scanBomb.end())),
         embedding("image/jpeg", ns::Data(smallJPEG.begin(), smallJPEG.end()))},
        {"a 12000 x 12000 PNG embedded", embedding("image/png", vantuo::test::blankPNG(12000, 12000)),
         embedding("image/png", vantuo::test::blankPNG(64, 64))},
        {"a TGA embedded", embedding("image/x-tga", tga), ""},
        {"the noise in an SVG embedded (percent-encoded)", embeddingText(noisy),
         embeddingText(svgOf("8", "<rect width='8' height='8'/>"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decodes = UIImage::decodesRun();
        EXPECT_NE(ui::svgOverBounds(bytesOfText(c.hostile)), "");
        EXPECT_FALSE(decodedAsAFetch(bytesOfText(c.hostile), 120));
        EXPECT_FALSE(decodedAsAFetch(bytesOfText(c.hostile), 120));
        EXPECT_EQ(UIImage::decodesRun(), decodes + 1) << "handed over again in the run";
        if (c.honest.empty()) continue;
        EXPECT_EQ(ui::svgOverBounds(bytesOfText(c.honest)), "");
        EXPECT_TRUE(decodedAsAFetch(bytesOfText(c.honest), 120));
    }
    EXPECT_EQ(recordText(record_), "") << "a worker died of one";
}

// An SVG that makes the SVG library panic (an abort, which no catch in the
// program could contain) sent to a worker as it is: the worker's weighing
// refuses it before the decoder reads it, and the next picture is drawn.
TEST_F(PictureWorker, AnSVGTheDecoderAbortsOnIsRefusedInTheWorkerBeforeItsDecoder) {
    const std::string svg = feConvolve21();
    ui::picture_worker::Request request;
    request.kind = ui::picture_worker::Kind::SVG;
    request.boxPixels = 10;
    request.maxDimension = UIImage::kMaxDimension;
    request.maxPixels = request.maxSVGPixels = UIImage::kMaxPixels;
    request.length = std::uint32_t(svg.size());
    const auto refused =
        ui::picture_worker::decode(request, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
    EXPECT_EQ(refused.outcome, ui::picture_worker::Outcome::OverBound) << refused.why;
    const auto jpeg = vantuo::test::progressiveJPEG(16, 16);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(jpeg.begin(), jpeg.end()))) << "the next picture is not drawn";
}

// A decoding process's start (its fork and confinement, and for a fresh
// zygote its warm-up: its decoders, fonts and their configuration loaded, a
// tenth of a second or more) is not charged to the picture it decodes.
// Were it, an honest picture's budget would be spent on a start, and the
// next, and so on down the list.
TEST_F(PictureWorker, AStartIsNotChargedToThePicture) {
    const auto jpeg = vantuo::test::progressiveJPEG(16, 16);
    const ns::Data logo(jpeg.begin(), jpeg.end());
    ui::OutsidePictures::setAllowance(20, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A fresh zygote every other picture.
        if (i % 2 == 0) ui::picture_worker::setProgram(ui::picture_worker::program());
        const auto started = ui::picture_worker::processesStarted();
        ns::Data each = logo;
        each.push_back(std::uint8_t(i));  // past its end: another digest
        EXPECT_TRUE(decodedAsAFetch(each));
        EXPECT_EQ(ui::picture_worker::processesStarted(), started + 1);
    }
    EXPECT_EQ(recordText(record_), "");
}

// Pictures each within every bound of the weighing whose decoding costs
// more than their allowance at the size they are drawn (a morphology and
// noise of ten octaves over 2048 x 2048 pixels): the worker is ended at the
// allowance; the program itself spends nothing on them.
TEST_F(PictureWorker, CostlyFiltersWithinTheWeighingEndAtTheirAllowanceOutsideTheProgram) {
    const struct {
        const char* name;
        std::string svg;
    } cases[] = {
        {"feMorphology radius 200", filtered("2048", "<feMorphology operator='dilate' radius='200'/>")},
        {"feTurbulence of 10 octaves", filtered("2048", "<feTurbulence baseFrequency='0.05' numOctaves='10'/>")},
        {"both", filtered("2048", "<feMorphology radius='199'/><feTurbulence numOctaves='9'/>")},
    };
    // Half a second and next to nothing a pixel: with the program's share a
    // pixel these filters cost about what they are allowed, and one of them
    // was drawn in time now and then.
    ui::OutsidePictures::setAllowance(500, 1);
    const auto first = vantuo::test::progressiveJPEG(8, 8);
    ASSERT_TRUE(decodedAsAFetch(ns::Data(first.begin(), first.end())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ui::svgOverBounds(bytesOfText(c.svg)), "");
        const double cpu = ownCPUSeconds();
        decodedAsAFetch(bytesOfText(c.svg), 2048);
        EXPECT_LT(ownCPUSeconds() - cpu, 0.5) << "the program decoded it itself";
    }
    // Each killed its workers at their allowance and is refused for good.
    EXPECT_EQ(recordText(record_).size(), 3 * 65u);
    const auto jpeg = vantuo::test::progressiveJPEG(64, 64);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(jpeg.begin(), jpeg.end()))) << "honest pictures decode as ever";
}

// A 12000 x 12000 PNG (420 KB) inside an SVG logo, which the SVG library
// would decode whole, is refused at its header: the program's own memory
// stays where it was.
TEST_F(PictureWorker, AHugePictureAnSVGEmbedsStaysWithinTheWorkersMemory) {
    const ns::Data png = vantuo::test::blankPNG(12000, 12000);
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'>"
                            "<image width='512' height='512' href='data:image/png;base64," +
                            ns::Codec::base64Encode(png.data(), png.size()) + "'/></svg>";
    const long peak = ownPeakKB();
    decodedAsAFetch(bytesOfText(svg), 512);
    EXPECT_LT(ownPeakKB() - peak, 100 * 1024);
    // The next picture decodes as ever.
    const auto jpeg = vantuo::test::progressiveJPEG(16, 16);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(jpeg.begin(), jpeg.end())));
}

// A 1x1 PNG whose compressed data inflate to 2.5 GiB (2.6 MB of bytes) is
// over the bound of what its rows take, found as soon as the inflating
// passes it: neither the program nor the worker holds the gigabytes, nor
// spends the CPU budget on them.
TEST_F(PictureWorker, APNGWhoseDataInflateToGigabytesIsRefusedAsItsRowsAreFilled) {
    const ns::Data png = vantuo::test::inflatingPNG(std::uint64_t(2560) << 20);
    ASSERT_LT(png.size(), ui::ImageBounds::kMaxBytes);
    const long peak = ownPeakKB();
    EXPECT_FALSE(decodedAsAFetch(png));
    EXPECT_LT(ownPeakKB() - peak, 100 * 1024);
    EXPECT_EQ(recordText(record_), "") << "over a bound, not a worker's death";
}

// Bytes of kinds nobody serves a picture as, and a JPEG whose Huffman table
// the bundled decoder read past, are refused cleanly: no worker dies.
TEST_F(PictureWorker, PicturesOfNoServedKindAndADamagedJPEGAreRefusedCleanly) {
    const ns::Data jpeg23 = {0xff, 0xd8, 0xff, 0xc4, 0x00, 0x13, 0x00, 0xff, 0x02, 0, 0, 0,
                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    // An uncompressed TGA header claiming 3855 x 3855.
    ns::Data tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0f, 0x0f, 0x0f, 0x0f, 32, 8};
    tga.resize(72, 0x41);
    const auto started = ui::picture_worker::processesStarted();
    EXPECT_FALSE(decodedAsAFetch(jpeg23));
    const auto decodes = UIImage::decodesRun();
    EXPECT_FALSE(decodedAsAFetch(tga));
    EXPECT_EQ(UIImage::decodesRun(), decodes) << "a TGA reached a decoder";
    EXPECT_EQ(recordText(record_), "");
    const auto honest = vantuo::test::progressiveJPEG(16, 16);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(honest.begin(), honest.end())));
    EXPECT_EQ(ui::picture_worker::processesStarted(), started + 2) << "a process died, and a fresh one was tried";
}

// A 2896 x 2896 logo comes back at the size its row shows it, with its size
// in points kept; without a size, at the largest any screen shows.
TEST_F(PictureWorker, ALargeLogoComesBackAtItsDrawnSize) {
    const auto jpeg = vantuo::test::progressiveJPEG(2896, 2896);
    const ns::Data logo(jpeg.begin(), jpeg.end());
    auto row = decodedAsAFetch(logo, 120);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->width(), 120);
    EXPECT_EQ(row->height(), 120);
    EXPECT_DOUBLE_EQ(row->pointWidth(), 2896);
    auto unsized = decodedAsAFetch(logo);
    ASSERT_TRUE(unsized);
    EXPECT_EQ(unsized->width(), UIImage::kLargestShownPixels);
    // A wide picture covers its box with its aspect kept.
    const auto wide = vantuo::test::progressiveJPEG(800, 200);
    auto banner = decodedAsAFetch(ns::Data(wide.begin(), wide.end()), 100);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->height(), 100);
    EXPECT_EQ(banner->width(), 400);
}

// The record is a home file: a link in its place is not followed (it would
// take in refusals the program never made); it is moved aside.
TEST_F(PictureWorker, ARecordThatIsALinkIsNotRead) {
    const auto jpeg = vantuo::test::progressiveJPEG(8, 8);
    const ns::Data logo(jpeg.begin(), jpeg.end());
    const auto elsewhere = dir_.path() / "elsewhere";
    {
        // The honest logo's digest, as a refusal.
        std::ofstream(elsewhere) << sha256Hex(logo) << "\n";
    }
    std::filesystem::create_directories(record_.parent_path());
    std::filesystem::create_symlink(elsewhere, record_);
    UIImage::recordRefusalsIn(record_);
    EXPECT_TRUE(decodedAsAFetch(logo));
}

}  // namespace
