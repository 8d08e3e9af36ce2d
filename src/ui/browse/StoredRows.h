#pragma once

#include <memory>
#include <string>

#include "data/FetchedResultsController.h"
#include "data/ManagedObjectContext.h"
#include "ui/lists/UITableView.h"

// A table's rows straight from the local store: the fetched-results
// controller of a list screen, made on first use and asked by index path.
namespace vantuo::storedrows {

// A controller over `request` in `context`, reporting to `delegate`, its
// first fetch done (a failed fetch leaves it empty); null without a store.
std::shared_ptr<cd::FetchedResultsController> makeController(cd::FetchRequest request,
                                                             const cd::ManagedObjectContextPtr& context,
                                                             std::weak_ptr<cd::FetchedResultsControllerDelegate> delegate,
                                                             const std::string& sectionNameKeyPath = {});

// Counts and objects as a table asks for them; none for a missing
// controller or an index path outside its sections.
int sectionCount(const cd::FetchedResultsController* controller);
int rowCount(const cd::FetchedResultsController* controller, int section);
cd::ManagedObjectPtr objectAt(const cd::FetchedResultsController* controller, ui::NSIndexPath indexPath);

}  // namespace vantuo::storedrows
