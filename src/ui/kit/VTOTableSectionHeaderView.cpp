/*
 * Builds a section header as a clear view that holds an inset coloured band with a title label on
 * it. initWithTitle creates the view and then calls build once. The band and the label are kept
 * only as weak references, so the view tree owns them. The band's right inset widens when a
 * section index sits at the list's edge, and that width differs between phones and other devices.
 */
#include "ui/kit/VTOTableSectionHeaderView.h"

#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIColor+Radio.h"
#include "ui/kit/UIFont+Radio.h"

namespace vantuo {

namespace {
bool onPhone() { return ui::Screen::main().idiom() == ui::UIUserInterfaceIdiom::Phone; }
}  // namespace

std::shared_ptr<VTOTableSectionHeaderView> VTOTableSectionHeaderView::initWithTitle(const std::string& title,
                                                                                    bool withIndex) {
    auto header = ui::UIView::make<VTOTableSectionHeaderView>();
    header->build(title, withIndex);
    return header;
}

double VTOTableSectionHeaderView::cellHeight() { return onPhone() ? 32 : 44; }

void VTOTableSectionHeaderView::build(const std::string& title, bool withIndex) {
    setBackgroundColor(ui::UIColor::clearColor());

    auto band = ui::UIView::make<ui::UIView>();
    band->setBackgroundColor(vto_headerBackgroundColor());
    addSubview(band);
    // Without an index the right inset is 10; with one it is 25 on a phone and 39.5 elsewhere,
    // which leaves room for the index column.
    const double right = !withIndex ? 10 : onPhone() ? 25 : 39.5;
    ui::makeConstraints(*band, [&](ui::ConstraintMaker& make) {
        make.edges().equalTo(*this).insets({3, 10, 2, right});
    });
    band_ = band;

    auto label = ui::UIView::make<ui::UILabel>();
    if (auto font = vto_bodyTextFont()) label->setFont(font);
    label->setTextColor(vto_bodyTextColor());
    label->setText(title);
    band->addSubview(label);
    ui::makeConstraints(*label, [&](ui::ConstraintMaker& make) {
        make.centerY().equalTo(*band);
        make.leading().equalTo(*band).offset(5);
        // The inequality lets a short title end well before the band's edge, while a long one
        // stops 5 short of it.
        make.trailing().lessThanOrEqualTo(*band).offset(-5);
    });
    title_ = label;
}

}  // namespace vantuo
