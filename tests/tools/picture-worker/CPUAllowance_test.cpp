// The CPU time one picture may take, which the worker keeps itself: a base
// and a share for each of its pixels. Honest large pictures within the
// bounds decode within it on a loaded machine (the tests run four to a
// core); a picture that costs far more than its pixels ends its worker at
// it, whatever the program allows; a picture over the bounds costs nothing
// past its header.
#include <string>

#include <sys/resource.h>

#include "support/HonestPictures.h"
#include "support/InflatingPNG.h"
#include "support/PictureRequest.h"
#include "ui/core/ImageBounds.h"
#include "ui/core/PictureWorker.h"
#include "ui/core/UIImage.h"

#include <gtest/gtest.h>

namespace {

namespace pw = ui::picture_worker;

// The CPU of the workers reaped so far: the zygote is ended first and
// reaped (what its processes spent counts once it has reaped them, and to
// this program once it is reaped itself), so that the next decode starts
// a fresh one.
double workersCPUSeconds() {
    pw::endZygoteAndWait();
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The allowance of a picture of so many pixels, in seconds.
double allowanceFor(double pixels) { return pw::kCPUBaseMillis / 1e3 + pixels * pw::kCPUNanosPerPixel / 1e9; }

// The largest pictures the bounds let through, of each kind the size
// calls for, decode within the allowance of their pixels: a decoder slower
// than the allowance ends its worker, and the picture is blamed.
TEST(TheCPUAllowance, LetsHonestLargePicturesWithinTheBoundsDecode) {
    const struct {
        const char* name;
        pw::Kind kind;
        ns::Data bytes;
        int w, h;
    } cases[] = {
        {"8192 x 2048 PNG", pw::Kind::PNG, vantuo::test::honestPNG(8192, 2048), 8192, 2048},
        {"4096 x 4096 PNG", pw::Kind::PNG, vantuo::test::honestPNG(4096, 4096), 4096, 4096},
        {"2896 x 2896 PNG", pw::Kind::PNG, vantuo::test::honestPNG(2896, 2896), 2896, 2896},
        {"2896 x 2896 PNG of 16 bits", pw::Kind::PNG, vantuo::test::honestPNG(2896, 2896, 16), 2896, 2896},
        {"8192 x 2048 GIF", pw::Kind::GIF, vantuo::test::honestGIF(8192, 2048), 8192, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), ui::ImageBounds::kMaxBytes) << "no picture from outside";
        const auto result =
            pw::decode(vantuo::test::pictureRequest(c.kind, c.bytes.size(), 120), c.bytes.data(), c.bytes.size());
        ASSERT_EQ(result.outcome, pw::Outcome::Decoded) << result.why;
        EXPECT_EQ(result.sourceWidth, c.w);
        EXPECT_EQ(result.sourceHeight, c.h);
        // Brought down to just cover the row's box, its aspect kept.
        EXPECT_EQ(std::min(result.width, result.height), 120);
        EXPECT_EQ(result.width * c.h / c.w, result.height);
    }
}

// A dilation of radius 100 over 1024 x 1024 pixels, within every bound of
// the weighing (minutes of drawing): the worker ends itself at the
// allowance of so many pixels, a second or so, before the program's
// backstop (the allowance of the largest picture the bounds let through)
// would.
TEST(TheCPUAllowance, EndsAPictureCostingFarMoreThanItsPixels) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1024' height='1024'><filter id='f'>"
        "<feMorphology operator='dilate' radius='100'/></filter>"
        "<rect width='1024' height='1024' filter='url(#f)'/></svg>";
    const ns::Data bytes(svg.begin(), svg.end());
    ASSERT_EQ(ui::svgOverBounds(bytes), "") << "refused before it is drawn";
    const double before = workersCPUSeconds();
    const auto result =
        pw::decode(vantuo::test::pictureRequest(pw::Kind::SVG, bytes.size(), 1024), bytes.data(), bytes.size());
    const double spent = workersCPUSeconds() - before;
    EXPECT_EQ(result.outcome, pw::Outcome::Killed) << result.why;
    EXPECT_FALSE(result.crashed) << result.why;
    // The allowance (twice, with the retry in a second process, and the
    // zygote's start), not the backstop's seconds.
    EXPECT_LT(spent, 2 * allowanceFor(1024 * 1024) + 2) << result.why;
}

// A PNG whose header is over the size bound, its data inflating to 2.5 GiB
// behind it: refused as its header is read, within an allowance of a tenth
// of a second and a nanosecond a pixel. Its data were inflated first, for
// a second and more, which would end the worker at that allowance.
TEST(TheCPUAllowance, APNGOverTheSizeBoundCostsNothingPastItsHeader) {
    ns::Data png = vantuo::test::inflatingPNG(std::uint64_t(2560) << 20);
    // The 1 x 1 header made 16384 x 16384, its checksum mended.
    ns::Data header = {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0};
    ns::Data mended = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    vantuo::test::appendPNGChunk(mended, "IHDR", header);
    mended.insert(mended.end(), png.begin() + 33, png.end());
    auto request = vantuo::test::pictureRequest(pw::Kind::PNG, mended.size(), 120, 100);
    request.cpuNanosPerPixel = 1;
    const auto result = pw::decode(request, mended.data(), mended.size());
    EXPECT_EQ(result.outcome, pw::Outcome::OverBound) << result.why;
}

}  // namespace
