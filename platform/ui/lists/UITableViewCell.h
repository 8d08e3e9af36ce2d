#pragma once

#include <memory>
#include <string>

#include "ui/core/UIImageView.h"
#include "ui/core/UILabel.h"
#include "ui/core/UIView.h"

namespace ui {

class UITableView;

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class UITableViewCellEditingStyle { None, Delete, Insert };
enum class UITableViewCellSeparatorStyle { None, SingleLine };

// One row of a table. Subclasses put their views into contentView(); the
// standard styles lay out textLabel, detailTextLabel and imageView (made on
// first use). The cell's own background, the selected background and the
// separator sit behind and below the content.
class UITableViewCell : public UIView {
public:
    static constexpr CGFloat kDefaultHeight = 44;
    // Widths the editing controls take from the content.
    static constexpr CGFloat kEditingIndent = 38;
    static constexpr CGFloat kReorderControlWidth = 40;

    UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});
    ~UITableViewCell() override;
    std::string className() const override { return "UITableViewCell"; }

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    UIView& contentView() const { return *contentView_; }
    const std::shared_ptr<UIView>& contentViewPtr() const { return contentView_; }
    UILabel& textLabel();
    // Null for the default style, which has no detail text.
    UILabel* detailTextLabel();
    UIImageView& imageView();
    // Whether the standard parts have been made (they are made on first use).
    bool hasTextLabel() const { return textLabel_ != nullptr; }
    bool hasImageView() const { return imageView_ != nullptr; }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    // A view shown in place of the accessory type's mark.
    const UIViewPtr& accessoryView() const { return accessoryView_; }
    void setAccessoryView(UIViewPtr view);
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType type);

    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view);
    // Shown while selected or highlighted; a grey view unless set.
    UIViewPtr selectedBackgroundView();
    void setSelectedBackgroundView(UIViewPtr view);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelected(selected, false); }
    // Animated: the selected background fades out over kSelectionFade.
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);
    static constexpr double kSelectionFade = 0.25;

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool s);
    bool shouldIndentWhileEditing() const { return shouldIndent_; }
    void setShouldIndentWhileEditing(bool s);
    UITableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    // The table sets it from its delegate when editing starts.
    void setEditingStyle(UITableViewCellEditingStyle s);

    // The separator's left and right insets (top and bottom are ignored);
    // unset cells follow the table's.
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const UIEdgeInsets& inset);
    bool hasOwnSeparatorInset() const { return ownSeparatorInset_; }

    // Resets what belongs to one row before the table hands the cell out
    // again: selection, highlight, editing, alpha, and what the standard
    // parts showed (so a row never shows another row's text or image).
    virtual void prepareForReuse();

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;

    // The separator view (drawn by the table's settings).
    UIView& separatorView() const { return *separator_; }
    // Set by the table.
    void tableWillShowCell(const UIColorPtr& separatorColor, bool showSeparator, const UIEdgeInsets& tableInset);
    // The reorder handle, present while editing with showsReorderControl.
    UIView* reorderControl() const { return reorderControl_.get(); }
    // The round delete or insert mark at the left edge while editing.
    UIView* editingControl() const { return editingControl_.get(); }
    // How far the content is slid aside to show swipe actions.
    CGFloat swipeOffset() const { return swipeOffset_; }
    void setSwipeOffset(CGFloat offset);
    // The buttons of the swipe actions, shown in the room the slide opens
    // (null when none are shown).
    const UIViewPtr& swipeActionsView() const { return swipeActionsView_; }
    void setSwipeActionsView(UIViewPtr view);

private:
    void updateSelectionViews(bool animated);
    void updateEditingControls();
    void updateAccessory();
    CGRect contentFrame() const;

    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryType::None;
    UIViewPtr accessoryView_;
    UIViewPtr accessoryMark_;  // drawn for accessoryType
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
    UIViewPtr backgroundView_;
    UIViewPtr selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsReorderControl_ = false;
    bool shouldIndent_ = true;
    UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyle::None;
    UIEdgeInsets separatorInset_{0, 15, 0, 0};
    bool ownSeparatorInset_ = false;
    std::shared_ptr<UIView> separator_;
    UIViewPtr reorderControl_;
    UIViewPtr editingControl_;
    CGFloat swipeOffset_ = 0;
    UIViewPtr swipeActionsView_;
    unsigned selectionGeneration_ = 0;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

}  // namespace ui
