#pragma once

#include <memory>
#include <string>

#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace ui {

// A section's header or footer: a content view and a title label, reused
// by identifier like cells. The table makes plain ones for section titles.
class UITableViewHeaderFooterView : public UIView {
public:
    explicit UITableViewHeaderFooterView(std::string reuseIdentifier = {});
    std::string className() const override { return "UITableViewHeaderFooterView"; }

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    UIView& contentView() const { return *contentView_; }
    UILabel& textLabel();
    bool hasTextLabel() const { return textLabel_ != nullptr; }
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view);

    // Title placement: plain tables centre a bold title, grouped tables put
    // a small grey one at the bottom (headers) or top (footers).
    enum class Placement { Plain, GroupedHeader, GroupedFooter };
    void setPlacement(Placement p);

    virtual void prepareForReuse();
    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    UIViewPtr backgroundView_;
    Placement placement_ = Placement::Plain;
};

}  // namespace ui
