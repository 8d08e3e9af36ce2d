// Pictures from outside through the road the program takes: the picture
// worker, a process of its own bounded in memory and CPU time.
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
        UIImage::setDecodeBudget(UIImage::kDefaultDecodeBudget);
        UIImage::recordRefusalsIn({});
    }
    vantuo::test::TempDir dir_;
    const std::filesystem::path record_ = dir_.path() / "Caches" / "RefusedPictures";
};

// An SVG logo whose filter makes the SVG library panic (an abort, which no
// catch in the program could contain) ends its worker, not the program: the
// picture is refused and recorded, a fresh worker decodes the next picture,
// and the next start (its state read from the same record) does not decode
// it again.
TEST_F(PictureWorker, ASVGThatAbortsItsDecoderIsRefusedAndNotDecodedAtTheNextStart) {
    const ns::Data bomb = bytesOfText(feConvolve21());
    const ns::Data honest = bytesOfText("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                        "<rect width='10' height='10' fill='red'/></svg>");
    const auto started = ui::picture_worker::workersStarted();
    EXPECT_FALSE(decodedAsAFetch(bomb));
    EXPECT_EQ(recordText(record_).size(), 65u) << "the picture's digest and a line's end";
    auto after = decodedAsAFetch(honest);
    ASSERT_TRUE(after) << "a fresh worker takes the next picture";
    EXPECT_EQ(after->width(), 10);
    EXPECT_GT(ui::picture_worker::workersStarted(), started);

    UIImage::recordRefusalsIn(record_);  // the next start
    const auto decodes = UIImage::decodesRun();
    EXPECT_FALSE(decodedAsAFetch(bomb));
    EXPECT_EQ(UIImage::decodesRun(), decodes) << "decoded again at the next start";
    EXPECT_TRUE(decodedAsAFetch(honest));
}

// Pictures each within every bound of the weighing whose decoding costs
// without bound: a filter's parameters, pictures an SVG embeds. The worker
// is ended at the CPU budget; the program itself spends nothing on them.
TEST_F(PictureWorker, CostlyFiltersAndEmbeddedPicturesEndAtTheCPUBudgetOutsideTheProgram) {
    const auto scanBomb = vantuo::test::withLastScanRepeated(vantuo::test::progressiveJPEG(512, 512), 5'000);
    const std::string embeddedJPEG =
        "<svg xmlns='http://www.w3.org/2000/svg' width='512' height='512'><image width='512' height='512' "
        "href='data:image/jpeg;base64," +
        ns::Codec::base64Encode(scanBomb.data(), scanBomb.size()) + "'/></svg>";
    const struct {
        const char* name;
        std::string svg;
    } cases[] = {
        {"feMorphology radius 400",
         "<svg xmlns='http://www.w3.org/2000/svg' width='2048' height='2048'><filter id='m'>"
         "<feMorphology operator='dilate' radius='400'/></filter>"
         "<rect width='2048' height='2048' fill='blue' filter='url(#m)'/></svg>"},
        {"feTurbulence of 100000 octaves",
         "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'><filter id='t'>"
         "<feTurbulence baseFrequency='0.05' numOctaves='100000'/></filter>"
         "<rect width='256' height='256' filter='url(#t)'/></svg>"},
        {"a JPEG of 5,000 scans embedded", embeddedJPEG},
    };
    UIImage::setDecodeBudget(0.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double cpu = ownCPUSeconds();
        EXPECT_FALSE(decodedAsAFetch(bytesOfText(c.svg), 2048));
        EXPECT_LT(ownCPUSeconds() - cpu, 0.5) << "the program decoded it itself";
    }
    // The first was ended at the whole budget and is refused for good; the
    // next ones, one after another, at a halved budget and refused for this
    // run, so that a list of forgeries costs a few seconds.
    EXPECT_EQ(recordText(record_).size(), 65u);
    const auto jpeg = vantuo::test::progressiveJPEG(64, 64);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(jpeg.begin(), jpeg.end()))) << "honest pictures decode as ever";
}

// A 12000 x 12000 PNG (420 KB) inside an SVG logo skips the pixel bound an
// outside PNG meets: the SVG library decodes it whole. In the worker that
// ends at its address-space bound or draws without it; the program's own
// memory stays where it was.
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
    const auto started = ui::picture_worker::workersStarted();
    EXPECT_FALSE(decodedAsAFetch(jpeg23));
    const auto decodes = UIImage::decodesRun();
    EXPECT_FALSE(decodedAsAFetch(tga));
    EXPECT_EQ(UIImage::decodesRun(), decodes) << "a TGA reached a decoder";
    EXPECT_EQ(recordText(record_), "");
    const auto honest = vantuo::test::progressiveJPEG(16, 16);
    EXPECT_TRUE(decodedAsAFetch(ns::Data(honest.begin(), honest.end())));
    EXPECT_LE(ui::picture_worker::workersStarted(), started + 1) << "a worker died";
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

// The worker can open no file and make no socket once it is confined.
TEST_F(PictureWorker, TheWorkerOpensNoFileAndMakesNoSocket) {
    const std::string command = ui::picture_worker::program().string() + " --check-confined";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, out));
    EXPECT_EQ(pclose(out), 0);
    EXPECT_STREQ(line, "file refused, socket refused\n");
}

// The record is a home file: a link in its place is not followed (it would
// take in refusals the program never made, and the next write replaces it).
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
