#pragma once

#include <memory>

#include "foundation/DispatchQueue.h"
#include "foundation/OperationQueue.h"
#include "foundation/Value.h"
#include "service/DownloadType.h"

namespace vantuo {

// Hands one decoded reply to the store's import for its download type. Runs
// on the REST client's save queue, one at a time, so imports never overlap.
class JSONSaveOperation : public ns::Operation {
public:
    // initWithJSON:downloadType:. Without a store of its own the operation
    // writes through the entity manager.
    JSONSaveOperation(ns::Value json, DownloadType downloadType, std::shared_ptr<DownloadStore> store = nullptr);

    const ns::Value& json() const { return json_; }
    DownloadType downloadType() const { return downloadType_; }
    const ns::Dictionary& additionalData() const { return additionalData_; }
    void setAdditionalData(ns::Dictionary data) { additionalData_ = std::move(data); }

    // The operation queues here do not prioritise; kept so callers state
    // what the work is worth.
    ns::DispatchQueue::QoS qualityOfService() const { return qos_; }
    void setQualityOfService(ns::DispatchQueue::QoS qos) { qos_ = qos; }

    // The dispatch: the import of the download type with the reply.
    void saveJSONData();

protected:
    void main() override;

private:
    ns::Value json_;
    DownloadType downloadType_;
    ns::Dictionary additionalData_;
    std::shared_ptr<DownloadStore> store_;
    ns::DispatchQueue::QoS qos_ = ns::DispatchQueue::QoS::Default;
};

}  // namespace vantuo
