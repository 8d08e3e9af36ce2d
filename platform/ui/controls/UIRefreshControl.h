#pragma once

#include <memory>

#include "ui/controls/UIActivityIndicatorView.h"
#include "ui/controls/UIControl.h"
#include "ui/core/NSAttributedString.h"

namespace ui {

class UIScrollView;

// Pull to refresh: added to a scroll view, it sits above the content, as
// wide as the scroll view whenever its width changes, the spinner centred; a
// drag that pulls the content kTriggerDistance points past its top starts
// refreshing and sends valueChanged. While refreshing the content stays
// pushed down so the spinner shows, until endRefreshing.
class UIRefreshControl : public UIControl {
public:
    static constexpr double kTriggerDistance = 60;

    UIRefreshControl();
    ~UIRefreshControl() override;
    std::string className() const override { return "UIRefreshControl"; }

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    const NSAttributedStringPtr& attributedTitle() const { return title_; }
    void setAttributedTitle(NSAttributedStringPtr title);
    UIActivityIndicatorView& spinner() const { return *spinner_; }

    void didMoveToSuperview() override;
    void willMoveToSuperview(UIView* newSuperview) override;
    void layoutSubviews() override;
    void tintColorDidChange() override;

private:
    void scrolled(UIScrollView& sv, bool endedDragging);
    UIScrollView* scrollView() const;

    bool refreshing_ = false;
    bool insetApplied_ = false;
    bool armed_ = true;
    NSAttributedStringPtr title_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};

}  // namespace ui
