// What a cast receiver sends, and what DNS-SD and the settings say about
// receivers: the framed records of the cast channel in random piece sizes,
// their JSON payloads read as media status, a TXT record and a settings
// list. A record the decoder accepts must come back the same from its own
// encoding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/CastDevice.h"
#include "sdk/CastMediaWire.h"
#include "sdk/CastMessage.h"

namespace castwire = sdk::castwire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        // The socket hands over pieces of one size.
        const auto step = in.ConsumeIntegralInRange<std::size_t>(1, 512);
        castwire::FrameReader reader;
        while (in.remaining_bytes() > 0 && !reader.failed()) {
            reader.feed(in.ConsumeBytesAsString(step));
            while (auto record = reader.next()) {
                auto message = castwire::decodeRecord(*record);
                if (!message) continue;
                if (castwire::decodeRecord(castwire::encodeRecord(*message)) != message) __builtin_trap();
                if (auto payload = castwire::jsonPayload(*message)) (void)sdk::castmedia::mediaStatusFromPayload(*payload);
            }
        }
        break;
    }
    case 1: {
        std::vector<std::string> txt;
        const std::string instance = in.ConsumeRandomLengthString(64);
        const auto port = in.ConsumeIntegral<std::uint16_t>();
        while (in.remaining_bytes() > 0) txt.push_back(in.ConsumeRandomLengthString(255));
        if (auto device = sdk::castDeviceFromService(instance, "192.168.1.20", port, txt))
            if (device->friendlyName.empty() || device->deviceID.empty()) __builtin_trap();
        break;
    }
    default: {
        for (const auto& device : sdk::parseConfiguredReceivers(in.ConsumeRemainingBytesAsString()))
            if (device.host.empty() || device.port == 0) __builtin_trap();
        break;
    }
    }
    return 0;
}
