#include "sdk/CastDevice.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "foundation/Codec.h"

namespace sdk {

namespace {

// Characters a name must not carry: C0 and C1 controls (a terminal reads
// U+009B as the start of a command), the bidirectional embeddings,
// overrides, isolates and marks that make a name read as another, and every
// other character that draws nothing (zero-width spaces and joiners, the
// soft hyphen, fillers, variation selectors, tags...), which would make two
// names that look the same differ. Joiners and variation selectors dropped
// from an emoji leave its parts, which still read.
bool isHiddenDeviceCharacter(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    static constexpr std::pair<char32_t, char32_t> kHidden[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    return std::any_of(std::begin(kHidden), std::end(kHidden),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Characters that end a line or a paragraph: a name stands on one line, so
// each reads as a space.
bool isDeviceLineBreak(char32_t c) {
    return c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// UTF-8 with the bad bytes replaced, on one line, without hidden
// characters, trimmed.
std::string cleanDeviceText(std::string_view raw) {
    const std::string text = ns::Codec::sanitizeUTF8(raw);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (isDeviceLineBreak(c)) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (!isHiddenDeviceCharacter(c)) {
            out.append(text, i, length);
        }
        i += length;
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmedEntry(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

bool isHostText(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    });
}

}  // namespace

std::string configuredDeviceID(std::string_view name, const std::string& address) {
    return name.empty() ? address : std::string(name) + "@" + address;
}

std::string CastDevice::address() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<CastDevice> castDeviceFromService(std::string_view instanceName, std::string_view host,
                                                std::uint16_t port, const std::vector<std::string>& txt) {
    if (host.empty() || port == 0) return std::nullopt;
    std::optional<std::string> fn, md, rs;
    for (const auto& entry : txt) {
        const auto eq = entry.find('=');
        // An entry without "=" is a flag; none of ours is one.
        if (eq == std::string::npos || eq == 0) continue;
        const std::string key = lowerASCII(std::string_view(entry).substr(0, eq));
        const std::string_view value = std::string_view(entry).substr(eq + 1);
        auto take = [&](std::optional<std::string>& slot) {
            if (!slot) slot = cleanDeviceText(value);
        };
        if (key == "fn") take(fn);
        else if (key == "md") take(md);
        else if (key == "rs") take(rs);
    }
    CastDevice device;
    const std::string instance = cleanDeviceText(instanceName);
    device.friendlyName = fn && !fn->empty() ? *fn : instance;
    // The service instance, not the "id" entry, which two receivers may
    // share: one row for each instance on the network.
    device.deviceID = std::string(instanceName);
    device.modelName = md.value_or("");
    device.statusText = rs.value_or("");
    device.host = std::string(host);
    device.port = port;
    if (device.friendlyName.empty()) device.friendlyName = device.modelName.empty() ? device.address() : device.modelName;
    if (device.deviceID.empty()) device.deviceID = device.address();
    return device;
}

std::vector<CastDevice> parseConfiguredReceivers(std::string_view text, std::vector<std::string>* errors) {
    std::vector<CastDevice> out;
    auto reject = [&](const std::string& entry, const std::string& why) {
        if (errors) errors->push_back("'" + cleanDeviceText(entry) + "': " + why);
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string entry = trimmedEntry(text.substr(start, comma - start));
        start = comma + 1;
        if (entry.empty()) continue;

        // The address never holds "=", so the last one ends the name.
        std::string name, address = entry;
        if (const auto eq = entry.rfind('='); eq != std::string::npos) {
            name = cleanDeviceText(std::string_view(entry).substr(0, eq));
            address = trimmedEntry(std::string_view(entry).substr(eq + 1));
        }
        std::string host = address, portText;
        bool hasPort = false;
        if (!address.empty() && address.front() == '[') {
            const auto close = address.find(']');
            if (close == std::string::npos) {
                reject(entry, "an IPv6 address needs its closing bracket");
                continue;
            }
            host = address.substr(1, close - 1);
            const std::string rest = address.substr(close + 1);
            if (!rest.empty()) {
                if (rest.front() != ':') {
                    reject(entry, "expected host:port");
                    continue;
                }
                portText = rest.substr(1);
                hasPort = true;
            }
        } else if (const auto colon = address.rfind(':'); colon != std::string::npos) {
            if (address.find(':') != colon) {
                reject(entry, "an IPv6 address goes in brackets: [address]:port");
                continue;
            }
            host = address.substr(0, colon);
            portText = address.substr(colon + 1);
            hasPort = true;
        }
        if (!isHostText(host)) {
            reject(entry, "not a host name or address");
            continue;
        }
        std::uint16_t port = CastDevice::kDefaultPort;
        if (hasPort) {
            const bool digits = !portText.empty() && portText.size() <= 5 &&
                                std::all_of(portText.begin(), portText.end(),
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
            const long value = digits ? std::stol(portText) : 0;
            if (value < 1 || value > 65535) {
                reject(entry, "the port must be a number from 1 to 65535");
                continue;
            }
            port = std::uint16_t(value);
        }
        CastDevice device;
        device.host = host;
        device.port = port;
        device.deviceID = configuredDeviceID(name, device.address());
        device.friendlyName = name.empty() ? device.address() : name;
        device.configured = true;
        // Two names for one address are two entries (a listener may name
        // one receiver twice); the same entry again, or an address without
        // a name that is already listed, adds nothing.
        const bool listed = std::any_of(out.begin(), out.end(), [&](const CastDevice& d) {
            return d.deviceID == device.deviceID || (name.empty() && d.address() == device.address());
        });
        if (!listed) out.push_back(std::move(device));
    }
    return out;
}

}  // namespace sdk
