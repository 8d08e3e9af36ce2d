#pragma once

#include <vector>

#include "foundation/RunLoop.h"
#include "ui/core/UIView.h"

namespace ui {

// Shows an image by its contentMode; template images take the tint. With
// animationImages it steps through them on the run loop's clock.
class UIImageView : public UIView {
public:
    UIImageView();
    explicit UIImageView(UIImagePtr image);
    explicit UIImageView(const CGRect& frame);
    ~UIImageView() override;
    std::string className() const override { return "UIImageView"; }

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    const std::vector<UIImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<UIImagePtr> images);
    // Seconds for one pass; 0 = 1/30 s per image.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    // 0 = forever.
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int n) { animationRepeatCount_ = n; }
    // An animating view steps only while it shows (isShowing): hidden, or
    // out of any window, it keeps its place and costs nothing until it
    // shows again. It steps at most kMaxAnimationImageRate times a second:
    // a faster sequence shows every second (third, ...) image and keeps the
    // duration of a pass, since each step costs a wake-up and a frame.
    static constexpr double kMaxAnimationImageRate = 12;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The image shown now (the current animation frame while animating).
    UIImagePtr displayedImage() const;

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }
    CGRect drawingExtent() const override;
    void showingMayHaveChanged() override;

    // How many images each step moves on (1 up to the rate above).
    std::size_t animationStride() const;

private:
    void scheduleNextFrame();

    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<UIImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    std::size_t frameIndex_ = 0;
    int passes_ = 0;
    ns::RunLoop::TimerId timer_ = 0;
};

// The rectangle an image of `imageSize` takes inside `bounds` by `mode`.
CGRect contentModeRect(UIViewContentMode mode, CGSize imageSize, const CGRect& bounds);

}  // namespace ui
