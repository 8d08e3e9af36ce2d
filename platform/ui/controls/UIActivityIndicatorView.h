#pragma once

#include "foundation/RunLoop.h"
#include "ui/core/UIView.h"

namespace ui {

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// The spinning wheel of twelve spokes; it turns one spoke every
// kStepInterval on the run loop's clock while animating, and hides when
// stopped (unless hidesWhenStopped is off).
class UIActivityIndicatorView : public UIView {
public:
    static constexpr int kSpokes = 12;
    static constexpr double kStepInterval = 1.0 / 12;

    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    ~UIActivityIndicatorView() override;
    std::string className() const override { return "UIActivityIndicatorView"; }

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s);
    UIColorPtr color() const;
    void setColor(UIColorPtr c);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The spoke drawn brightest now (0..kSpokes-1).
    int phase() const { return phase_; }

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize) const override { return intrinsicContentSize(); }
    bool drawsContent() const override { return true; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;
    void showingMayHaveChanged() override;

private:
    void step();

    UIActivityIndicatorViewStyle style_;
    UIColorPtr color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    ns::RunLoop::TimerId timer_ = 0;
};

}  // namespace ui
