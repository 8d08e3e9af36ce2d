/*
 * Both static factories forward unchanged to VTOArrayDataSource's factories. Only the constructor
 * builds this subclass, and it records VTOAdTableViewCell as the banner row class.
 */
#include "ui/ads/VTOAdsArrayDataSource.h"

#include "ui/ads/VTOAdTableViewCell.h"

namespace vantuo {

std::shared_ptr<VTOArrayDataSource> VTOAdsArrayDataSource::dataSourceWithCellClass(VTOListCellClass cellClass,
                                                                                   ConfigureBlock configBlock) {
    // The result is whatever the base factory builds from the same arguments, so this path adds no
    // banner rows.
    return VTOArrayDataSource::dataSourceWithCellClass(std::move(cellClass), std::move(configBlock));
}

std::shared_ptr<VTOArrayDataSource> VTOAdsArrayDataSource::dataSourceWithIndex(bool withIndex,
                                                                               VTOListCellClass cellClass,
                                                                               ConfigureBlock configBlock) {
    return VTOArrayDataSource::dataSourceWithIndex(withIndex, std::move(cellClass), std::move(configBlock));
}

VTOAdsArrayDataSource::VTOAdsArrayDataSource(bool withIndex, VTOListCellClass cellClass, ConfigureBlock configBlock)
    : VTOArrayDataSource(withIndex, std::move(cellClass), std::move(configBlock)),
      adCellClass_(VTOListCellClass::of<VTOAdTableViewCell>()) {}

}  // namespace vantuo
