#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "mapping/JSONAdapter.h"
#include "mapping/ModelObject.h"

namespace vantuo {

// One stream of a station, from one element of the station record's
// "streamUrls".
class VTOStream : public mapping::ModelObject {
public:
    static constexpr const char* kClassName = "VTOStream";

    VTOStream() = default;

    static const mapping::KeyPathTable& JSONKeyPathsByPropertyKey();
    static const mapping::PropertyTable& properties();

    // The identifier as the service sent it (a number stays a number).
    const ns::Value& uid() const { return uid_; }
    const std::optional<std::string>& streamUrl() const { return streamUrl_; }
    // kbit/s
    unsigned long bitRate() const { return bitRate_; }
    const std::optional<std::string>& streamContentFormat() const { return streamContentFormat_; }
    // A MIME type; playback skips video types.
    const std::optional<std::string>& contentType() const { return contentType_; }
    unsigned long sampleRate() const { return sampleRate_; }

    std::string className() const override { return kClassName; }
    const mapping::PropertyTable& propertyTable() const override { return properties(); }
    std::shared_ptr<mapping::ModelObject> copy() const override { return std::make_shared<VTOStream>(*this); }

private:
    ns::Value uid_;
    std::optional<std::string> streamUrl_;
    unsigned long bitRate_ = 0;
    std::optional<std::string> streamContentFormat_;
    std::optional<std::string> contentType_;
    unsigned long sampleRate_ = 0;
};

}  // namespace vantuo
