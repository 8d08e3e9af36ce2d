/*
 * Wraps a fetched-results controller for table data. makeController builds one only when the
 * context has a persistent store coordinator, then sets its delegate and runs the first fetch
 * before returning it. The count and lookup helpers check every index against the controller's
 * current sections, so a null controller or an out-of-range path gives zero or null and never
 * reaches the controller.
 */
#include "ui/browse/StoredRows.h"

namespace vantuo::storedrows {

std::shared_ptr<cd::FetchedResultsController> makeController(cd::FetchRequest request,
                                                             const cd::ManagedObjectContextPtr& context,
                                                             std::weak_ptr<cd::FetchedResultsControllerDelegate> delegate,
                                                             const std::string& sectionNameKeyPath) {
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    auto controller = std::make_shared<cd::FetchedResultsController>(std::move(request), context, sectionNameKeyPath);
    controller->setDelegate(std::move(delegate));
    controller->performFetch();
    return controller;
}

int sectionCount(const cd::FetchedResultsController* controller) {
    return controller ? static_cast<int>(controller->sections().size()) : 0;
}

int rowCount(const cd::FetchedResultsController* controller, int section) {
    // sectionCount already gives 0 for a null controller, so this bound also guards the
    // dereference below; e.g. a null controller fails even section 0.
    if (section < 0 || section >= sectionCount(controller)) return 0;
    return static_cast<int>(controller->sections()[static_cast<std::size_t>(section)].numberOfObjects());
}

cd::ManagedObjectPtr objectAt(const cd::FetchedResultsController* controller, ui::NSIndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= rowCount(controller, indexPath.section)) return nullptr;
    return controller->objectAtIndexPath(
        cd::IndexPath{static_cast<std::size_t>(indexPath.section), static_cast<std::size_t>(indexPath.row)});
}

}  // namespace vantuo::storedrows
