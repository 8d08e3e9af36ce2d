/*
 * Lays the content screen's items out as a grid of tiles. The tile width comes from the device: on
 * a pad from the orientation, on a phone from its screen class. loadView builds a flow layout from
 * that width and the cell class's height, and attaches the data source and this controller as
 * delegate. It then adds constraints and subscriptions, in that order. Each new data array reloads
 * the grid and re-measures its height. A size change recomputes only the tile width, and a
 * selected tile's item goes to didTapCellWithData and then to the tap block.
 */
#include "ui/browse/VTOGridViewController.h"

#include <algorithm>

#include "device/Device.h"
#include "ui/UIApplication.h"
#include "ui/core/ConstraintMaker.h"
#include "ui/host/Screen.h"
#include "ui/kit/UIDevice+VTODeviceModel.h"
#include "ui/lists/UICollectionViewFlowLayout.h"

namespace vantuo {

double VTOGridViewController::tileWidth(bool portrait) {
    if (device::Device::userInterfaceIdiom() != device::UserInterfaceIdiom::Phone)
        return portrait ? kPadPortraitTileWidth : kPadLandscapeTileWidth;
    // The phone's class by its portrait bounds, so a phone keeps its tile
    // width when it turns.
    const ui::CGSize bounds = ui::Screen::main().size();
    // Landscape bounds of 667 by 375 become 375 by 667 here, so the phone checks see the same size
    // in either orientation.
    const ui::CGSize upright{std::min(bounds.width, bounds.height), std::max(bounds.width, bounds.height)};
    if (isIphone6Plus(upright)) return kLargePhoneTileWidth;
    if (isIphone6(upright)) return kPhoneTileWidth;
    return kSmallPhoneTileWidth;
}

VTOGridViewController::VTOGridViewController(VTOContentType type) : VTOContentViewController(type) {}

// Ends the data-array subscription along with the controller.
VTOGridViewController::~VTOGridViewController() { gridBindings_.dispose(); }

void VTOGridViewController::loadView() {
    VTOContentViewController::loadView();
    const bool portrait = ui::UIApplication::sharedApplication().statusBarOrientation() ==
                          ui::UIInterfaceOrientation::Portrait;
    // A height of 50 is used when there is no data source or its cell class gives no height.
    const double height = dataSource() && dataSource()->cellClass().cellHeight ? dataSource()->cellClass().cellHeight()
                                                                              : 50;
    auto layout = std::make_shared<ui::UICollectionViewFlowLayout>();
    layout->setItemSize({tileWidth(portrait), height});
    auto grid = ui::UIView::make<VTOIntrinsicCollectionView>(ui::CGRect{}, layout);
    if (const auto& source = dataSource()) {
        source->cellClass().registerWith(*grid);
        grid->setDataSource(source);
    }
    grid->setBackgroundColor(ui::UIColor::clearColor());
    // shared_from_this needs this controller to be owned by a shared_ptr by the time the view
    // loads.
    grid->setDelegate(std::dynamic_pointer_cast<VTOGridViewController>(shared_from_this()));
    grid->setContentInset({3, 10, 5, 10});
    grid->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(grid);
    // Held weakly; the view hierarchy owns the grid, and every later use checks that it is still
    // there.
    collectionView_ = grid;
    // Constraints come after addSubview because they tie the grid to the root view and the sort
    // view. Signals come last, so the first delivery finds the grid already set.
    makeViewConstraints();
    setupSignals();
}

void VTOGridViewController::makeViewConstraints() {
    VTOContentViewController::makeViewConstraints();
    auto grid = collectionView_.lock();
    auto* sort = sortView();
    // Without a sort view, the grid gets no constraints from this class.
    if (!grid || !sort) return;
    auto& root = *view();
    ui::makeConstraints(*grid, [&](ui::ConstraintMaker& make) {
        make.top().equalTo(sort->bottomAnchor()).offset(3);
        make.leading().trailing().bottom().equalTo(root);
    });
}

void VTOGridViewController::setupSignals() {
    VTOContentViewController::setupSignals();
    if (!dataSource()) return;
    auto weak = weakSelf<VTOGridViewController>();
    gridBindings_.add(dataSource()->dataArraySignal().deliverOnMain().subscribe([weak](const std::optional<ns::Array>&) {
        auto self = weak.lock();
        auto grid = self ? self->collectionView_.lock() : nullptr;
        if (!grid) return;
        // The section grows or shrinks with its tiles; the placeholder
        // covers an empty grid, which stays shown.
        grid->reloadData();
        // The new item count changes the grid's intrinsic height. The root is marked for a
        // constraint pass and a layout pass so its container picks that height up.
        grid->invalidateIntrinsicContentSize();
        self->view()->setNeedsUpdateConstraints();
        self->view()->setNeedsLayout();
    }));
}

void VTOGridViewController::viewWillTransitionToSize(ui::CGSize size,
                                                     ui::UIViewControllerTransitionCoordinator& coordinator) {
    VTOContentViewController::viewWillTransitionToSize(size, coordinator);
    // A square size counts as landscape.
    willRotateTo(size.width < size.height);
}

void VTOGridViewController::willRotateTo(bool portrait) {
    auto grid = collectionView_.lock();
    if (!grid) return;
    auto layout = std::dynamic_pointer_cast<ui::UICollectionViewFlowLayout>(grid->collectionViewLayout());
    if (!layout) return;
    // Only the width changes; the height set in loadView is kept.
    layout->setItemSize({tileWidth(portrait), layout->itemSize().height});
    // Setting the layout again makes the grid apply the new item size.
    grid->setCollectionViewLayout(layout);
    grid->invalidateIntrinsicContentSize();
}

void VTOGridViewController::didSelectItemAtIndexPath(ui::UICollectionView&, ui::NSIndexPath indexPath) {
    const ns::Value item = dataSource() ? dataSource()->dataForTableIndexPath(indexPath) : ns::Value();
    // didTapCellWithData runs before the tap block. Without a data source, both get an empty
    // value.
    didTapCellWithData(item);
    if (const auto& block = didTapCellBlock()) block(item);
}

}  // namespace vantuo
