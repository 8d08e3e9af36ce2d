#pragma once

#include <functional>
#include <memory>

#include "data/PersistentStoreCoordinator.h"

namespace vantuo {

namespace model {

// The process's Core Data stack as the model sees it: the coordinator its
// contexts work on and the save of the main context. The application owns
// the stack and installs it at launch; the model never reaches up for it.
class StoreStack {
public:
    virtual ~StoreStack() = default;
    virtual cd::PersistentStoreCoordinatorPtr persistentStoreCoordinator() = 0;
    virtual void saveContext() = 0;
};

// Gives the stack (made on first use by the one who installs it). An empty
// provider removes it.
using StoreStackProvider = std::function<std::shared_ptr<StoreStack>()>;
void installStoreStack(StoreStackProvider provider);

// The installed stack; nullptr when none is installed.
std::shared_ptr<StoreStack> storeStack();

// Saves the installed stack's main context; nothing without a stack.
void saveStoreStack();

}  // namespace model

}  // namespace vantuo
