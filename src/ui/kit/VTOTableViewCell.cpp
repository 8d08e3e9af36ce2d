/*
 * Lays out the base list row in its constructor: a card inset in the content view, a half-point
 * separator along the bottom starting 15 in, and a name label on the card. configureWithData later
 * fills only that label. Subviews are held weakly, so the view tree owns them.
 */
#include "ui/kit/VTOTableViewCell.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

double VTOTableViewCell::cellHeight() {
    if (ui::Screen::main().idiom() != ui::UIUserInterfaceIdiom::Phone) return 50;
    // Non-phone devices and the two named phone models get 50; every other phone gets 40.
    return isIphone6Plus() || isIphone6() ? 50 : 40;
}

VTOTableViewCell::VTOTableViewCell(ui::UITableViewCellStyle style, std::string reuseIdentifier)
    : ui::UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(ui::UIColor::clearColor());
    setSelectionStyle(ui::UITableViewCellSelectionStyle::None);
    ui::UIView& content = contentView();

    auto card = ui::UIView::make<ui::UIView>();
    card->setBackgroundColor(vto_itemBackgroundColor());
    content.addSubview(card);
    const bool phone = ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone;
    // Phones use 3 above and 2 below, other devices 4 and 3; both keep 10 at each side.
    const ui::UIEdgeInsets cardInsets = phone ? ui::UIEdgeInsets{3, 10, 2, 10} : ui::UIEdgeInsets{4, 10, 3, 10};
    ui::makeConstraints(*card, [&](ui::ConstraintMaker& make) { make.edges().equalTo(content).insets(cardInsets); });
    cardView_ = card;

    auto separator = ui::UIView::make<ui::UIView>();
    separator->setBackgroundColor(vto_tableViewSeparatorColor());
    content.addSubview(separator);
    // The separator is pinned to the content view rather than the card, so on the right it runs
    // past the card's 10-point inset to the row's edge.
    ui::makeConstraints(*separator, [&](ui::ConstraintMaker& make) {
        make.leading().equalTo(content).offset(15);
        make.bottom().trailing().equalTo(content);
        make.height().equalTo(0.5);
    });
    separator_ = separator;

    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_headerTextFont()) label->setFont(font);
    label->setTextColor(vto_bodyTextColor());
    card->addSubview(label);
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*card);
        make.leading().equalTo(*card).offset(5);
        make.trailing().equalTo(*card).offset(-5);
    });
    nameLabel_ = label;
}

void VTOTableViewCell::configureWithData(const ns::Value& data, long) {
    // If the data yields no name, or the label is already gone, the previous text stays; the row
    // index is not used.
    auto name = vto_listCellNameForData(data);
    auto label = nameLabel_.lock();
    if (name && label) label->setText(*name);
}

}  // namespace vantuo
