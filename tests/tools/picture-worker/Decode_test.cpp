// What the confined worker's decoders still draw: the pictures an SVG
// embeds, of each kind, whose loaders the SVG library would load from
// files only once it meets one, after the worker may no longer open any.
#include <string>

#include "foundation/Codec.h"
#include "support/PictureRequest.h"
#include "ui/core/PictureWorker.h"

#include <gtest/gtest.h>

namespace {

namespace pw = ui::picture_worker;

// A 1 x 1 GIF of one red pixel.
const ns::Data kRedGIF = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0, ',', 0,
                          0,   0,   0,   1,   0,   1,   0, 0,    2,    2, 0x44, 1, 0, 0, ';'};

TEST(TheWorkersSVGs, DrawTheGIFsTheyEmbed) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                            "<image width='8' height='8' href='data:image/gif;base64," +
                            ns::Codec::base64Encode(kRedGIF.data(), kRedGIF.size()) + "'/></svg>";
    pw::setProgram(pw::program());  // a fresh worker, which has decoded no GIF of its own
    const auto result = pw::decode(vantuo::test::pictureRequest(pw::Kind::SVG, svg.size(), 8),
                                   reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
    ASSERT_EQ(result.outcome, pw::Outcome::Decoded) << result.why;
    ASSERT_EQ(result.width, 8);
    const std::uint8_t* middle = &result.rgba[(4 * 8 + 4) * 4];
    EXPECT_EQ(middle[3], 255) << "the embedded GIF was not drawn";
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[1], 0);
}

}  // namespace
