#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

// A cast receiver on the network, as discovery found it or as the settings
// name it. A value: two entries for the same device compare equal.
struct CastDevice {
    static constexpr std::uint16_t kDefaultPort = 8009;

    // Unique among the devices found on the network, and among those the
    // settings name: the DNS-SD service instance's name, or for one named
    // in the settings "name@host:port" ("host:port" without a name; see
    // configuredDeviceID).
    std::string deviceID;
    // The name the listener gave the receiver, shown in the chooser.
    std::string friendlyName;
    std::string modelName;
    // What the receiver says it shows now (empty when idle).
    std::string statusText;
    // A numeric address (or, for a configured receiver, a host name) and
    // the port of its cast channel.
    std::string host;
    std::uint16_t port = kDefaultPort;
    // Named in the settings rather than found on the network.
    bool configured = false;

    // "host:port", with brackets around an IPv6 address.
    std::string address() const;

    bool operator==(const CastDevice&) const = default;
};

// The device a DNS-SD service record describes: its instance name, the
// address and port it resolved to, and its TXT record's entries ("key=value"
// as bytes). Keys are matched without regard to case and the first of a
// repeated key counts. The name is "fn", else the instance name; the
// identifier the instance name (the "id" entry is not unique on every
// network); the model "md"; the status "rs". Texts that are not UTF-8 get
// U+FFFD in place of the bad bytes; line and paragraph breaks read as a
// space; control characters (C0 and C1), bidirectional formatting
// characters and the other characters that draw nothing (zero-width
// spaces and joiners, the soft hyphen, variation selectors...) are
// dropped. Absent without a host or a port.
std::optional<CastDevice> castDeviceFromService(std::string_view instanceName, std::string_view host,
                                                std::uint16_t port, const std::vector<std::string>& txt);

// The identifier of a receiver the settings name: "name@address", or the
// address alone for an entry without a name.
std::string configuredDeviceID(std::string_view name, const std::string& address);

// The receivers the settings name: entries separated by commas, each
// "[name=]host[:port]" (an IPv6 address in brackets; port 8009 when not
// given). A name cannot hold a comma. Entries that cannot be read are
// reported in `errors`, one line each, and left out.
std::vector<CastDevice> parseConfiguredReceivers(std::string_view text, std::vector<std::string>* errors = nullptr);

}  // namespace sdk
