#pragma once

#include <memory>

#include "ui/lists/UICollectionReusableView.h"

namespace ui {

// A collection's cell: content goes into `contentView`; a background view
// behind it, and a selected background shown while selected or highlighted.
class UICollectionViewCell : public UICollectionReusableView {
public:
    UICollectionViewCell();
    explicit UICollectionViewCell(const CGRect& frame);
    std::string className() const override { return "UICollectionViewCell"; }

    UIView& contentView() const { return *contentView_; }
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view);
    const UIViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(UIViewPtr view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);

    // Clears the selected and highlighted states.
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void updateSelectedBackground();

    UIViewPtr contentView_;
    UIViewPtr backgroundView_;
    UIViewPtr selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui
