#pragma once

#include <memory>

#include "ui/browse/VTOContentViewController.h"
#include "ui/kit/VTOIntrinsicCollectionView.h"
#include "ui/lists/UICollectionView.h"

namespace vantuo {

// The grid form of the content screens: the items as tiles of a collection
// over the data source, as wide as the device allows (see tileWidth) and
// as high as the cell class says. The grid takes the height of its tiles,
// so a grid section stacks inside a scrolling page, and resizes its tiles
// when the device turns.
class VTOGridViewController : public VTOContentViewController, public ui::UICollectionViewDelegate {
public:
    static constexpr double kPadPortraitTileWidth = 140;
    static constexpr double kPadLandscapeTileWidth = 123;
    static constexpr double kLargePhoneTileWidth = 123;
    static constexpr double kPhoneTileWidth = 111;
    static constexpr double kSmallPhoneTileWidth = 90;

    // The tile width on this device: on a pad by the orientation, on a
    // phone by its screen class (the same in both orientations).
    static double tileWidth(bool portrait);

    explicit VTOGridViewController(VTOContentType type = VTOContentTypeSection);
    ~VTOGridViewController() override;

    ui::UICollectionView* collectionView() const { return collectionView_.lock().get(); }

    // The device turns (portrait: the new width is the smaller side).
    void viewWillTransitionToSize(ui::CGSize size, ui::UIViewControllerTransitionCoordinator& coordinator) override;
    virtual void willRotateTo(bool portrait);

    // UICollectionViewDelegate
    void didSelectItemAtIndexPath(ui::UICollectionView&, ui::NSIndexPath indexPath) override;

protected:
    void loadView() override;
    void makeViewConstraints() override;
    void setupSignals() override;

private:
    std::weak_ptr<VTOIntrinsicCollectionView> collectionView_;
    rx::CompositeDisposable gridBindings_;
};

}  // namespace vantuo
