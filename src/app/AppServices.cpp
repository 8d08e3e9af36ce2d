#include "app/AppServices.h"

#include "app/AppStoreStack.h"
#include "model/EntityManager.h"
#include "model/StoreStack.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"

namespace vantuo::app {

AppServices::AppServices() : store_(std::make_shared<AppStoreStack>()) {
    store_->persistentStoreCoordinator();
    storeError_ = store_->storeError();
    damagedStoreCopy_ = store_->damagedStoreCopy();
    replacedDamagedStore_ = store_->replacedDamagedStore();
    setAsideSavesCopy_ = store_->setAsideSavesCopy();
    setAsideSaves_ = store_->setAsideSaves();
    // The entity manager's imports save through the installed stack; it
    // stays for the process, as the delegate's would.
    model::installStoreStack([store = store_] { return std::static_pointer_cast<model::StoreStack>(store); });

    auto api = RadioRestAPI::sharedInstance();
    api->setNetworkMonitor(NetworkMonitor::sharedInstance());

    auto entityManager = EntityManager::sharedInstance();
    entityManager->setMainContext(store_->managedObjectContext());
    // Imports ask the service for what a record lacks (episodes; logos only
    // where a picture check is installed, which this program has none of).
    entityManager->setRestClient(api);
    // Statuses a run that ended abruptly left behind are not true now.
    entityManager->setNothingPlaying();

    VTOStreamerSession::sharedInstance();
    router_ = VTOAdScheduler::initWithRootViewController({});
}

void AppServices::markReplacementTold() { store_->markReplacementTold(); }

void AppServices::markSetAsideSavesTold() { store_->markSetAsideSavesTold(); }

AppServices::~AppServices() {
    router_.reset();
    if (auto radio = VTOStreamerSession::sharedInstance()->radio()) radio->stop();
}

}  // namespace vantuo::app
