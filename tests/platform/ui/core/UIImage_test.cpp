#include "ui/UIImage.h"

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

namespace {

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
    auto image = ui::UIImage::imageWithData(encode(3, 2, {10, 20, 30, 128}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 3);
    EXPECT_EQ(image->height(), 2);
    EXPECT_EQ(image->byteCount(), 3u * 2u * 4u);
    EXPECT_EQ(image->rgba()[0], 10);
    EXPECT_EQ(image->rgba()[3], 128);
    EXPECT_EQ(image->rgba()[23], 128);
}

TEST(UIImage, DecodesJPEG) {
    auto image = ui::UIImage::imageWithData(encode(8, 8, {200, 40, 40, 255}, true), 2.0);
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
    auto image = ui::UIImage::imageWithData(gif);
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
        EXPECT_FALSE(ui::UIImage::imageWithData(data));
}

TEST(UIImage, RefusesOversizedImages) {
    EXPECT_TRUE(ui::UIImage::imageWithData(encode(ui::UIImage::kMaxDimension, 1, {0, 0, 0, 255})));
    EXPECT_FALSE(ui::UIImage::imageWithData(encode(ui::UIImage::kMaxDimension + 1, 1, {0, 0, 0, 255})));
    EXPECT_FALSE(ui::UIImage::imageWithData(encode(1, ui::UIImage::kMaxDimension + 1, {0, 0, 0, 255})));
}

TEST(UIImage, TravelsInsideValues) {
    auto image = ui::UIImage::imageWithData(encode(1, 1, {0, 0, 0, 0}));
    ns::Value v(image);
    EXPECT_EQ(v.getObjectAs<ui::UIImage>(), image);
    EXPECT_EQ(image->className(), "UIImage");
}

}  // namespace
