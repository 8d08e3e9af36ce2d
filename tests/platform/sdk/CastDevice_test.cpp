/*
 * Checks how discovered cast services and the receiver settings string become CastDevice records.
 * castDeviceFromService takes a service's instance name, host, port and TXT entries, and returns
 * an empty result when the host or the port is missing. parseConfiguredReceivers splits a
 * comma-separated setting into devices marked as configured, and appends one message per rejected
 * entry to the error list it is given.
 */
#include <gtest/gtest.h>

#include "sdk/CastDevice.h"

namespace {

TEST(CastDeviceRecords, TXTEntriesGiveTheNameAndModelAndTheInstanceTheIdentifier) {
    struct Case {
        const char* what;
        std::vector<std::string> txt;
        std::string name, model, status;
    };
    // Every row is read with the same instance name, host and port. The name "Chromecast-c3"
    // expected in the no-name and skipped-entry rows therefore comes from the instance argument,
    // not from any "id=" entry. In the skipped-entry row, the empty "fn=" counts as the first fn
    // and hides the later "fn=Hall".
    const Case cases[] = {
        {"a receiver as it announces itself",
         {"id=4a5d1c0e8f", "cd=77", "rm=", "ve=05", "md=Chromecast Audio", "ic=/setup/icon.png", "fn=Living Room",
          "ca=2052", "st=0", "bs=FA8FCA", "nf=1", "rs="},
         "Living Room", "Chromecast Audio", ""},
        {"UTF-8 names and a status", {"fn=Küche – 台所", "id=a1", "rs=Radio Eins"}, "Küche – 台所", "", "Radio Eins"},
        {"keys in any case, the first of a repeated key", {"FN=Office", "fn=Later", "Id=b2", "MD=Speaker"}, "Office",
         "Speaker", ""},
        {"no name: the instance name", {"id=c3", "md=Nest Mini"}, "Chromecast-c3", "Nest Mini", ""},
        {"empty and flag entries are skipped", {"", "fn", "=x", "fn=", "fn=Hall"}, "Chromecast-c3", "", ""},
        {"bad bytes and control characters", {std::string("fn=Bad\xff\x01Name\n"), "id=d4"}, "Bad\xEF\xBF\xBDName", "", ""},
        {"spaces around the name", {"fn=  Patio  ", "id=e5"}, "Patio", "", ""},
        {"C1 controls and bidirectional overrides",
         {"fn=Den\u202Egnp.exe\u202C\u009B31m\u2066x\u2069\u200F", "id=f6", "md=\u0085Mini"}, "Dengnp.exe31mx", "Mini", ""},
        // A row holds one line.
        {"line and paragraph breaks read as a space", {"fn=Living\u2028Room\u2029\u2029Upstairs\r\nLeft", "rs=On\u2028Air"},
         "Living Room Upstairs Left", "", "On Air"},
        // Two names that look the same are the same text.
        {"characters that draw nothing",
         {"fn=Kit\u200Bche\u00ADn\u200C\u200D\u2060\uFEFF\u180E\uFE0F\U000E0041\u034F", "md=\u200BMini"}, "Kitchen",
         "Mini", ""},
    };
    for (const auto& c : cases) {
        auto device = sdk::castDeviceFromService("Chromecast-c3", "192.168.1.20", 8009, c.txt);
        ASSERT_TRUE(device) << c.what;
        EXPECT_EQ(device->friendlyName, c.name) << c.what;
        // The identifier is always the instance name, whatever "id=" says.
        EXPECT_EQ(device->deviceID, "Chromecast-c3") << c.what;
        EXPECT_EQ(device->modelName, c.model) << c.what;
        EXPECT_EQ(device->statusText, c.status) << c.what;
        EXPECT_EQ(device->address(), "192.168.1.20:8009") << c.what;
        // Devices built from a network service are never marked as configured.
        EXPECT_FALSE(device->configured) << c.what;
    }
    // No address or port: nothing to connect to.
    EXPECT_FALSE(sdk::castDeviceFromService("x", "", 8009, {"fn=x"}));
    // A port of zero counts as no port, just as an empty host does.
    EXPECT_FALSE(sdk::castDeviceFromService("x", "10.0.0.2", 0, {"fn=x"}));
    // Nothing to name it by: its address.
    EXPECT_EQ(sdk::castDeviceFromService("", "10.0.0.2", 8009, {})->friendlyName, "10.0.0.2:8009");
    // Two receivers that announce the same "id" are two devices.
    EXPECT_NE(sdk::castDeviceFromService("Speaker-1", "10.0.0.2", 8009, {"id=same"})->deviceID,
              sdk::castDeviceFromService("Speaker-2", "10.0.0.3", 8009, {"id=same"})->deviceID);
}

TEST(CastDeviceRecords, TheSettingsListNamesReceiversByAddress) {
    std::vector<std::string> errors;
    const auto devices = sdk::parseConfiguredReceivers(
        " Vantuo Demo Receiver=127.0.0.1:40123 , 192.168.1.7, [fe80::1]:9000,Attic=[::1], tv.local:8010,,"
        "Küche = 10.0.0.9:8009, 127.0.0.1:40123, Vantuo Demo Receiver=127.0.0.1:40123, Patio=127.0.0.1:40123",
        &errors);
    // The same receiver again adds nothing; a second name for an address is
    // a receiver of its own.
    ASSERT_EQ(devices.size(), 7u);
    EXPECT_EQ(devices[0].friendlyName, "Vantuo Demo Receiver");
    EXPECT_EQ(devices[0].address(), "127.0.0.1:40123");
    // With no name the device is named by its address, and a missing port becomes 8009.
    EXPECT_EQ(devices[1].friendlyName, "192.168.1.7:8009");
    EXPECT_EQ(devices[1].port, 8009);
    // The host is stored without brackets, and address() puts them back for an IPv6 host.
    EXPECT_EQ(devices[2].host, "fe80::1");
    EXPECT_EQ(devices[2].address(), "[fe80::1]:9000");
    EXPECT_EQ(devices[3].friendlyName, "Attic");
    EXPECT_EQ(devices[3].address(), "[::1]:8009");
    EXPECT_EQ(devices[4].host, "tv.local");
    // Spaces on both sides of "=" are trimmed from the name.
    EXPECT_EQ(devices[5].friendlyName, "Küche");
    EXPECT_EQ(devices[6].friendlyName, "Patio");
    EXPECT_EQ(devices[6].address(), devices[0].address());
    for (const auto& d : devices) {
        EXPECT_TRUE(d.configured);
        // The expected identifier passes an empty name to configuredDeviceID when the device's
        // only name is its address.
        EXPECT_EQ(d.deviceID, sdk::configuredDeviceID(d.friendlyName == d.address() ? "" : d.friendlyName, d.address()));
    }
    EXPECT_TRUE(errors.empty());

    // Each string is a whole setting holding a single entry: bad, out-of-range or non-numeric
    // ports, unbracketed or unclosed IPv6 forms, text after a bracket, spaces, an empty name and
    // extra characters.
    const char* bad[] = {"host:", "host:99999", "host:80a", "::1:8009", "[::1", "[::1]x", "na me=bad host:1",
                         "=:8009", "a=b=c;rm -rf:1"};
    for (const char* entry : bad) {
        errors.clear();
        // The error list is cleared before each entry, so exactly one message is expected per
        // rejected entry.
        EXPECT_TRUE(sdk::parseConfiguredReceivers(entry, &errors).empty()) << entry;
        EXPECT_EQ(errors.size(), 1u) << entry;
    }
    // The error list argument can be left out; an empty setting gives no devices.
    EXPECT_TRUE(sdk::parseConfiguredReceivers("").empty());
}

}  // namespace
