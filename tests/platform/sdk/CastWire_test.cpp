/*
 * Checks the Cast channel's binary wire format and the media JSON built on top of it. Messages are
 * encoded as protocol-buffer records and framed with a four-byte length. The tests require that
 * decoding gives back an equal message, that malformed input is refused with an error text, and
 * that a FrameReader fed arbitrary chunks yields whole records in order. The last test builds a
 * QUEUE_LOAD payload from media objects, then parses a MEDIA_STATUS carrying the same media back
 * into status fields.
 */
#include <gtest/gtest.h>

#include "sdk/CastMediaWire.h"
#include "sdk/CastMessage.h"

namespace {

namespace castwire = sdk::castwire;

// Builds a new but equal heartbeat PING on each call, so a decoded record can be compared against
// a freshly built message.
castwire::CastMessage heartbeatPing() {
    return castwire::jsonMessage("sender-0", "receiver-0", castwire::kNamespaceHeartbeat,
                                 ns::Value::dict({{"type", "PING"}}));
}

// Each value becomes exactly one byte, so 0xff stays the single byte 0xff and 0 stays an embedded
// zero byte inside the string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

TEST(CastWire, RecordsHaveTheProtocolBufferLayoutAndARoundTrip) {
    castwire::CastMessage m;
    m.sourceID = "s";
    m.destinationID = "d";
    m.nameSpace = "n";
    // Texts of one character keep every length at a single byte, which is what lets the expected
    // record be written out by hand below.
    m.payloadUTF8 = "{}";
    // Field 1 (version 0), 2..4 (texts), 5 (string payload), 6 (the JSON).
    EXPECT_EQ(castwire::encodeRecord(m), bytes({0x08, 0, 0x12, 1, 's', 0x1a, 1, 'd', 0x22, 1, 'n', 0x28, 0, 0x32, 2, '{', '}'}));

    // The frame and the record are encoded separately from two equal messages, so the checks below
    // compare two independent encodings.
    const auto frame = castwire::encodeFrame(heartbeatPing());
    const auto record = castwire::encodeRecord(heartbeatPing());
    // A frame is the record plus a four-byte prefix, and nothing else.
    ASSERT_EQ(frame.size(), record.size() + 4);
    // The prefix holds the record length with the most significant byte first; this byte-by-byte
    // form only works while the record is under 256 bytes, as the small PING is.
    EXPECT_EQ(frame.substr(0, 4), bytes({0, 0, 0, int(record.size())}));
    EXPECT_EQ(castwire::decodeRecord(record), heartbeatPing());

    // A payload long enough for a two-byte length, and binary payloads.
    castwire::CastMessage big = heartbeatPing();
    // The payload is 9 + 300 + 2 = 311 bytes, well past the 127 that fit in a one-byte length.
    big.payloadUTF8 = "{\"type\":\"" + std::string(300, 'x') + "\"}";
    EXPECT_EQ(castwire::decodeRecord(castwire::encodeRecord(big)), big);
    castwire::CastMessage binary = heartbeatPing();
    // Only the payload named by payloadType counts, so the text is emptied and the round trip
    // compares the binary field alone.
    binary.payloadType = castwire::CastMessage::Binary;
    binary.payloadUTF8.clear();
    binary.payloadBinary = bytes({0, 1, 0xff});
    EXPECT_EQ(castwire::decodeRecord(castwire::encodeRecord(binary)), binary);
    // A binary message gives no JSON payload, even though it decodes.
    EXPECT_FALSE(castwire::jsonPayload(binary));
}

TEST(CastWire, MalformedRecordsAreRefusedWithAReason) {
    // Every malformed case is either cut from this valid record or built to differ from it in one
    // way, so only the named defect can cause the refusal.
    const std::string good = castwire::encodeRecord(heartbeatPing());
    struct Case {
        const char* what;
        std::string record;
    };
    // The varint case has ten 0xff continuation bytes before its last byte, eleven bytes in all.
    const Case cases[] = {
        {"cut short inside a text", good.substr(0, good.size() - 3)},
        {"cut inside a key", good + bytes({0x80})},
        {"length past the end", bytes({0x08, 0, 0x12, 0x7f, 'a'})},
        {"unknown wire type", good + bytes({0x3f})},
        {"field number 0", bytes({0x02, 0})},
        {"required fields missing", bytes({0x08, 0, 0x28, 0})},
        {"text not UTF-8", bytes({0x08, 0, 0x12, 1, 0xff, 0x1a, 0, 0x22, 0, 0x28, 0})},
        {"unknown payload type", bytes({0x08, 0, 0x12, 0, 0x1a, 0, 0x22, 0, 0x28, 7})},
        {"varint longer than ten bytes", bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
    };
    // Each case must both fail and fill in the error text, so a decoder that refuses silently
    // still fails the second check.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(castwire::decodeRecord(c.record, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Unknown fields of known wire types are skipped, and a payload of the
    // other type than the record names is dropped.
    EXPECT_EQ(castwire::decodeRecord(good + bytes({0x48, 5, 0x55, 1, 2, 3, 4})), heartbeatPing());
    EXPECT_EQ(castwire::decodeRecord(good + bytes({0x3a, 2, 0xff, 0xfe})), heartbeatPing());
    // Text that is not a JSON object is no JSON payload.
    castwire::CastMessage text = heartbeatPing();
    // The inputs are an array, truncated JSON, bare text and an empty string; none of them is an
    // object, so each must be refused.
    for (const char* payload : {"[1,2]", "{\"type\":", "PING", ""}) {
        text.payloadUTF8 = payload;
        EXPECT_FALSE(castwire::jsonPayload(text)) << payload;
    }
}

TEST(CastWire, TheFrameReaderCutsAStreamAndRefusesImpossibleLengths) {
    const std::string one = castwire::encodeFrame(heartbeatPing());
    // Three copies give two inner boundaries, and a lone byte feed always splits each length
    // prefix, so the reader has to buffer across feeds.
    const std::string stream = one + one + one;
    castwire::FrameReader reader;
    std::vector<std::string> records;
    // Byte by byte: records come out whole and in order.
    for (char c : stream) {
        reader.feed(std::string_view(&c, 1));
        while (auto r = reader.next()) records.push_back(*r);
    }
    // Exactly three records come out, with no partial record and no empty one.
    ASSERT_EQ(records.size(), 3u);
    // The third record still decodes to the PING, so no bytes from the earlier frames leaked into
    // it.
    EXPECT_EQ(castwire::decodeRecord(records[2]), heartbeatPing());
    EXPECT_FALSE(reader.failed());

    // The lengths are zero and two far larger than the four body bytes that follow. Failure is
    // expected straight after this feed, so these lengths are refused from the header alone
    // instead of being waited on.
    for (const std::string& header : {bytes({0, 0, 0, 0}), bytes({0, 1, 0, 1}), bytes({0xff, 0xff, 0xff, 0xff})}) {
        castwire::FrameReader bad;
        bad.feed(header + "xxxx");
        EXPECT_FALSE(bad.next());
        EXPECT_TRUE(bad.failed());
        // A valid frame fed afterwards still yields nothing, so a reader that has failed must be
        // replaced, not reused.
        bad.feed(one);
        EXPECT_FALSE(bad.next()) << "a failed reader stays failed";
    }
}

TEST(CastMediaWire, AQueueLoadCarriesTheStreamTitleLogoAndPosition) {
    sdk::CastMediaMetadata metadata(sdk::CastMediaMetadataTypeMusicTrack);
    metadata.setString("Radio Zwei", sdk::kCastMetadataKeyTitle);
    metadata.addImage(sdk::CastImage(*ns::URL::parse("http://img.test/2.png"), 175, 175));
    sdk::CastMediaInformation media;
    media.contentID = "http://radio.test/2.aac";
    media.streamType = sdk::CastMediaStreamTypeBuffered;
    media.contentType = "audio/aac";
    media.metadata = metadata;
    // One autoplaying item and a play position of 90.5, which must reach the payload as
    // currentTime.
    sdk::CastQueueLoad load{{sdk::CastMediaQueueItem{media, true}}, 0, 90.5, sdk::CastMediaRepeatModeOff, {}};

    // The 7 passed here must come back unchanged as requestId.
    const ns::Value payload = sdk::castmedia::queueLoadPayload(load, 7);
    EXPECT_EQ(payload.get("type"), ns::Value("QUEUE_LOAD"));
    EXPECT_EQ(payload.get("requestId"), ns::Value(7));
    EXPECT_EQ(payload.get("repeatMode"), ns::Value("REPEAT_OFF"));
    EXPECT_DOUBLE_EQ(payload.get("currentTime").asDouble(), 90.5);
    const ns::Value& item = payload.get("items")[0];
    EXPECT_EQ(item.get("autoplay"), ns::Value(true));
    const ns::Value& wire = item.get("media");
    EXPECT_EQ(wire.get("contentId"), ns::Value("http://radio.test/2.aac"));
    EXPECT_EQ(wire.get("streamType"), ns::Value("BUFFERED"));
    EXPECT_EQ(wire.get("contentType"), ns::Value("audio/aac"));
    // No duration was set, so the key is left out entirely instead of being written as zero or
    // null.
    EXPECT_FALSE(wire.contains("duration"));
    EXPECT_EQ(wire.get("metadata").get("metadataType"), ns::Value(3));
    EXPECT_EQ(wire.get("metadata").get("title"), ns::Value("Radio Zwei"));
    EXPECT_EQ(wire.get("metadata").get("images")[0].get("url"), ns::Value("http://img.test/2.png"));

    // What a receiver reports back reads as the same media.
    const auto status = sdk::castmedia::mediaStatusFromPayload(ns::Value::dict(
        {{"type", "MEDIA_STATUS"},
         {"status", ns::Value::array({ns::Value::dict({{"mediaSessionId", 3},
                                                       {"playerState", "PAUSED"},
                                                       {"repeatMode", "REPEAT_ALL"},
                                                       {"currentTime", 12.0},
                                                       {"media", wire}})})}}));
    // The media dict fed back is the one just built, so this checks that building and parsing
    // agree on every key used.
    ASSERT_TRUE(status);
    EXPECT_EQ(status->mediaSessionID, 3);
    EXPECT_EQ(status->playerState, sdk::CastMediaPlayerStatePaused);
    EXPECT_EQ(status->queueRepeatMode, sdk::CastMediaRepeatModeAll);
    EXPECT_EQ(status->contentID, "http://radio.test/2.aac");
    EXPECT_EQ(status->mediaInformation->metadata->stringForKey(sdk::kCastMetadataKeyTitle),
              std::optional<std::string>("Radio Zwei"));
    // The width of 175 survives the round trip, so each image carries its size as well as its URL.
    EXPECT_EQ(status->mediaInformation->metadata->images().at(0).width, 175);

    // An empty list means nothing is loaded; fields of the wrong type are
    // left at their defaults.
    EXPECT_FALSE(sdk::castmedia::mediaStatusFromPayload(ns::Value::dict({{"status", ns::Value(ns::Array{})}})));
    const auto odd = sdk::castmedia::mediaStatusFromPayload(ns::Value::dict(
        {{"status", ns::Value::array({ns::Value::dict({{"mediaSessionId", "x"}, {"playerState", 5}, {"media", 1}})})}}));
    ASSERT_TRUE(odd);
    // A textual mediaSessionId falls back to 0 and a numeric playerState falls back to Unknown.
    // Media given as a number leaves no media information, yet a status is still returned.
    EXPECT_EQ(odd->mediaSessionID, 0);
    EXPECT_EQ(odd->playerState, sdk::CastMediaPlayerStateUnknown);
    EXPECT_FALSE(odd->mediaInformation);
}

}  // namespace
