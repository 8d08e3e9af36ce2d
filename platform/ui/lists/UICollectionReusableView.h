#pragma once

#include <string>

#include "ui/core/UIView.h"
#include "ui/lists/UICollectionViewLayoutAttributes.h"

namespace ui {

// A view a collection shows for one element (a cell, a header, a footer)
// and parks for reuse when it scrolls away.
class UICollectionReusableView : public UIView {
public:
    UICollectionReusableView() = default;
    explicit UICollectionReusableView(const CGRect& frame) : UIView(frame) {}
    std::string className() const override { return "UICollectionReusableView"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Set by the collection when it makes the view.
    void setReuseIdentifier(std::string id) { reuseIdentifier_ = std::move(id); }

    // Called before a parked view is handed out again: clear what the last
    // element showed. Overrides call the base.
    virtual void prepareForReuse() {}
    // Takes the layout's frame, alpha and hidden state.
    virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes);

private:
    std::string reuseIdentifier_;
};

}  // namespace ui
