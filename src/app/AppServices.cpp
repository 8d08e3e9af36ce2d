#include "app/AppServices.h"

#include "app/VTOAppDelegate.h"
#include "model/EntityManager.h"
#include "playback/VTOAdScheduler.h"
#include "playback/VTOStreamerSession.h"
#include "service/NetworkMonitor.h"
#include "service/RadioRestAPI.h"

namespace vantuo::app {

AppServices::AppServices() {
    auto delegate = VTOAppDelegate::shared();
    delegate->persistentStoreCoordinator();
    storeError_ = delegate->storeError();
    damagedStoreCopy_ = delegate->damagedStoreCopy();

    auto api = RadioRestAPI::sharedInstance();
    api->setNetworkMonitor(NetworkMonitor::sharedInstance());

    auto entityManager = EntityManager::sharedInstance();
    entityManager->setMainContext(delegate->managedObjectContext());
    // Imports ask the service for what a record lacks (logos, episodes).
    entityManager->setRestClient(api);
    // Statuses a run that ended abruptly left behind are not true now.
    entityManager->setAllStationsToNotPlaying();
    entityManager->setAllPodcastEpisodesToNotPlaying();

    VTOStreamerSession::sharedInstance();
    router_ = VTOAdScheduler::initWithRootViewController({});
}

AppServices::~AppServices() {
    router_.reset();
    if (auto radio = VTOStreamerSession::sharedInstance()->radio()) radio->stop();
}

}  // namespace vantuo::app
