/*
 * Builds a form's text row: an icon, a text field and a 1-point underline inside a centred
 * container. A static table indexed by the row type supplies the icon name and placeholder key.
 * The constructor applies that entry and then the input settings for the type. It stores weak
 * references to the views, which the view tree keeps alive, and lays them out through the
 * accessors. An out-of-range type gets no table entry, so the field has no icon, no placeholder
 * and no input settings.
 */
#include "ui/account/VTOFormTextFieldCell.h"

#include "foundation/Bundle.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {

// An icon image name paired with a localization key for the placeholder.
struct FieldKind {
    const char* icon;
    const char* placeholderKey;
};

const FieldKind* kindOf(unsigned type) {
    static const FieldKind kinds[] = {
        {"FormFieldIconEnvelopeDark", "vto_label_email"},
        {"FormFieldIconHumanHeadDark", "vto_label_signup_username"},
        {"FormFieldIconLockDark", "vto_label_signup_password"},
        {"FormFieldIconLockWithCheckmarkDark", "vto_label_signup_confirmPassword"},
    };
    // The type is an index into the table: type 3 gives the fourth entry, and type 4 or above
    // gives null.
    return type < std::size(kinds) ? &kinds[type] : nullptr;
}

}  // namespace

VTOFormTextFieldCell::VTOFormTextFieldCell(unsigned type) : type_(type) {
    setBackgroundColor(vto_viewBackgroundColor());
    // The field's cursor takes the accent colour.
    setTintColor(vto_highlightTextColor());
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);

    auto field = ui::UIView::make<ui::UITextField>();
    field->setTextColor(vto_bodyTextColor());
    if (auto font = vto_mediumTextFont()) field->setFont(font);
    field->setClearButtonMode(ui::UITextFieldViewMode::WhileEditing);
    auto icon = ui::UIView::make<ui::UIImageView>();
    if (const FieldKind* kind = kindOf(type)) {
        icon->setImage(ui::UIImage::imageNamed(kind->icon));
        field->setPlaceholder(ns::localized(kind->placeholderKey));
        // This is reached only for types 0–3. E-mail and user name turn capitalization off, and
        // e-mail also gets the address keyboard. Both password types fall to default and hide
        // their text.
        switch (type) {
        case VTOFormTextFieldTypeEmail:
            field->setAutocapitalizationType(ui::UITextAutocapitalizationType::None);
            field->setKeyboardType(ui::UIKeyboardType::EmailAddress);
            break;
        case VTOFormTextFieldTypeUsername:
            field->setAutocapitalizationType(ui::UITextAutocapitalizationType::None);
            break;
        default:
            field->setSecureTextEntry(true);
            break;
        }
    }
    auto line = ui::UIView::make<ui::UIView>();
    line->setBackgroundColor(vto_secondaryBodyTextColor());

    auto box = ui::UIView::make<ui::UIView>();
    box->addSubview(icon);
    box->addSubview(field);
    box->addSubview(line);
    contentView().addSubview(box);
    container_ = box;
    iconView_ = icon;
    textField_ = field;
    textFieldBottomLine_ = line;
    // The weak fields must be set before this call, since the layout locks them through the
    // accessors.
    makeLayoutConstraints();
}

void VTOFormTextFieldCell::makeLayoutConstraints() {
    auto box = container();
    auto icon = iconView();
    auto field = textField();
    auto line = textFieldBottomLine();
    ui::UIView& content = contentView();
    ui::makeConstraints(*box, [&](ui::ConstraintMaker& make) {
        make.centerX().equalTo(content);
        make.width().lessThanOrEqualTo(414);
        // At medium priority this gives way to the 414 cap, so wide content leaves side margins.
        make.width().equalTo(content).offset(-20).priorityMedium();
        // A 20-point top and a 5-point bottom: the underline sits in the bottom gap.
        make.top().equalTo(content).offset(20);
        make.bottom().equalTo(content).offset(-5);
    });
    // A hugging priority of 750 keeps the icon at its image width, so the field takes the
    // remaining width.
    icon->setContentHuggingPriority(750, ui::UILayoutConstraintAxis::Horizontal);
    ui::makeConstraints(*icon, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(*box);
        make.centerY().equalTo(*box);
    });
    // The row's width is the screen's: a long entry scrolls inside the
    // field rather than widening the row past the screen's edges (which
    // pushed the icon out and put the text where the icon was).
    field->setContentCompressionResistancePriority(ui::UILayoutPriorityDefaultLow, ui::UILayoutConstraintAxis::Horizontal);
    ui::makeConstraints(*field, [&](ui::ConstraintMaker& make) {
        make.top().bottom().equalTo(*box);
        make.leading().equalTo(icon->trailingAnchor()).offset(10);
        make.trailing().equalTo(*box);
        make.centerY().equalTo(*box);
    });
    ui::makeConstraints(*line, [&](ui::ConstraintMaker& make) {
        make.leading().trailing().equalTo(*field);
        // The field's bottom is the box's bottom, so the underline starts 4 points below the box
        // and ends at 5 points, inside the 5-point bottom margin.
        make.top().equalTo(field->bottomAnchor()).offset(4);
        make.height().equalTo(1);
    });
}

}  // namespace vantuo
