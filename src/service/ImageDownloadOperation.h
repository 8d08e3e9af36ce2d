#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "data/ObjectID.h"
#include "foundation/DispatchQueue.h"
#include "foundation/OperationQueue.h"
#include "net/URLSession.h"
#include "service/DownloadType.h"

namespace vantuo {

// Fetches one picture of a stored object (a station logo; once a launch
// for every object that shows it, VTOPictureDownloads) and hands the bytes
// to the store, which writes them into the attribute `imageName` of the
// object `entityID`. Asynchronous; it
// finishes when its download ends. Cancelling only stops an operation
// that has not started: a download in flight runs to its end.
class ImageDownloadOperation : public ns::Operation {
public:
    // initWithImageURL:imageName:entityID:. Without a store of its own the
    // picture goes to the entity manager.
    ImageDownloadOperation(std::string imageURL, std::string imageName, cd::ObjectID entityID,
                           std::shared_ptr<DownloadStore> store = nullptr);

    const std::string& imageURL() const { return imageURL_; }
    const std::string& imageName() const { return imageName_; }
    const cd::ObjectID& entityID() const { return entityID_; }

    // The operation queues here do not prioritise; kept so callers state
    // what the picture is worth (the list logo more than the others).
    ns::DispatchQueue::QoS qualityOfService() const { return qos_; }
    void setQualityOfService(ns::DispatchQueue::QoS qos) { qos_ = qos; }

    bool isAsynchronous() const override { return true; }
    void start() override;

    // The session the picture downloads share with the remote
    // configuration: default configuration without local cache, no
    // delegate, on the process's one network engine.
    static std::shared_ptr<net::URLSession> sharedSession();

private:
    void store(const ns::Data& bytes);
    void done();

    const std::string imageURL_;
    const std::string imageName_;
    const cd::ObjectID entityID_;
    std::shared_ptr<DownloadStore> store_;
    ns::DispatchQueue::QoS qos_ = ns::DispatchQueue::QoS::Background;
};

}  // namespace vantuo
