#pragma once

#include <memory>

#include "ui/controls/UITextField.h"
#include "ui/core/UIImageView.h"
#include "ui/lists/UITableViewCell.h"

namespace vantuo {

// The kind of a form's text row: its icon, placeholder and input settings.
enum VTOFormTextFieldType : unsigned {
    VTOFormTextFieldTypeEmail = 0,
    VTOFormTextFieldTypeUsername = 1,
    VTOFormTextFieldTypePassword = 2,
    VTOFormTextFieldTypePasswordConfirmation = 3,
};

// A form's text row: an icon, the field and an underline, at most 414
// points wide and centred. Made once per form and kept by it (no reuse).
class VTOFormTextFieldCell : public ui::UITableViewCell {
public:
    // Any other type gives a plain field without icon or placeholder.
    explicit VTOFormTextFieldCell(unsigned type);
    std::string className() const override { return "VTOFormTextFieldCell"; }

    unsigned type() const { return type_; }
    std::shared_ptr<ui::UIView> container() const { return container_.lock(); }
    std::shared_ptr<ui::UIImageView> iconView() const { return iconView_.lock(); }
    std::shared_ptr<ui::UITextField> textField() const { return textField_.lock(); }
    std::shared_ptr<ui::UIView> textFieldBottomLine() const { return textFieldBottomLine_.lock(); }

private:
    void makeLayoutConstraints();

    unsigned type_;
    std::weak_ptr<ui::UIView> container_;
    std::weak_ptr<ui::UIImageView> iconView_;
    std::weak_ptr<ui::UITextField> textField_;
    std::weak_ptr<ui::UIView> textFieldBottomLine_;
};

}  // namespace vantuo
