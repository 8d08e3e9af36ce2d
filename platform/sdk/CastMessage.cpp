/*
 * Encodes and decodes the cast channel's protocol-buffer records by hand and cuts an incoming byte
 * stream into them. encodeRecord writes the fields in number order, putting the payload in field 6
 * for text and field 7 otherwise; encodeFrame then adds the four-byte big-endian length. On the
 * reading side, a FrameReader collects socket bytes and yields whole records, and decodeRecord
 * turns each back into a CastMessage after checking required fields and the payload type.
 * jsonMessage and jsonPayload wrap and unwrap the JSON text carried in a string payload.
 */
#include "sdk/CastMessage.h"

#include "foundation/Codec.h"

namespace sdk::castwire {

namespace {

// Protocol-buffer wire types.
constexpr int kWireVarint = 0;
// The fixed-width wire types are never written; the decoder only skips over them.
constexpr int kWire64Bit = 1;
constexpr int kWireLengthDelimited = 2;
constexpr int kWire32Bit = 5;

// Base-128 groups, low seven bits first, with the high bit set on every byte but the last: 300 is
// written as 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// The key is the field number shifted left three bits, with the wire type in the low bits: field 5
// as a varint has key 40.
void putVarintField(std::string& out, int field, std::uint64_t value) {
    putVarint(out, std::uint64_t(field) << 3 | kWireVarint);
    putVarint(out, value);
}

// The key carries wire type 2 and is followed by the byte count as a varint, then the bytes: field
// 2 has key 18.
void putBytesField(std::string& out, int field, std::string_view bytes) {
    putVarint(out, std::uint64_t(field) << 3 | kWireLengthDelimited);
    putVarint(out, bytes.size());
    out.append(bytes);
}

// Reads a varint of at most ten bytes; false when the bytes run out or it
// is longer.
bool takeVarint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
    // Each byte adds its low seven bits at the next shift. Ten bytes cover shifts 0 to 63, and a
    // tenth byte that still has its high bit set fails.
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= bytes.size()) return false;
        const auto byte = std::uint8_t(bytes[at++]);
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

}  // namespace

// Fields 1 to 5 are written even when empty, so decodeRecord's required-field check passes on any
// record encoded here.
std::string encodeRecord(const CastMessage& message) {
    std::string out;
    putVarintField(out, 1, std::uint64_t(message.protocolVersion));
    putBytesField(out, 2, message.sourceID);
    putBytesField(out, 3, message.destinationID);
    putBytesField(out, 4, message.nameSpace);
    putVarintField(out, 5, std::uint64_t(message.payloadType));
    if (message.payloadType == CastMessage::String)
        putBytesField(out, 6, message.payloadUTF8);
    else
        putBytesField(out, 7, message.payloadBinary);
    return out;
}

std::string encodeFrame(const CastMessage& message) {
    const std::string record = encodeRecord(message);
    // The size is sent most significant byte first: a 300-byte record gets the prefix 00 00 01 2C.
    const auto n = std::uint32_t(record.size());
    std::string out;
    out.reserve(4 + record.size());
    out.push_back(char(n >> 24));
    out.push_back(char(n >> 16));
    out.push_back(char(n >> 8));
    out.push_back(char(n));
    out += record;
    return out;
}

std::optional<CastMessage> decodeRecord(std::string_view bytes, std::string* error) {
    // Stores the reason when the caller asked for one and returns nullopt, so each check below is
    // a single return.
    auto fail = [&](const std::string& why) -> std::optional<CastMessage> {
        if (error) *error = why;
        return std::nullopt;
    };
    CastMessage message;
    // Bit n is set once field n has been read, for n up to 7.
    unsigned seen = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t key = 0;
        if (!takeVarint(bytes, at, key)) return fail("truncated field key");
        const auto field = key >> 3;
        const int wire = int(key & 7);
        // Field 0 is not a valid protocol-buffer field number, so it is rejected rather than
        // skipped.
        if (field == 0) return fail("field number 0");
        switch (wire) {
        case kWireVarint: {
            std::uint64_t value = 0;
            if (!takeVarint(bytes, at, value)) return fail("truncated number");
            // Only the low 31 bits are kept, so the int stays non-negative; varints in other
            // fields are read and dropped.
            if (field == 1) message.protocolVersion = int(value & 0x7FFFFFFF);
            if (field == 5) message.payloadType = int(value & 0x7FFFFFFF);
            break;
        }
        case kWireLengthDelimited: {
            std::uint64_t length = 0;
            if (!takeVarint(bytes, at, length)) return fail("truncated length");
            // Compared against the bytes left rather than computing at + length, so a huge length
            // cannot overflow the sum.
            if (length > bytes.size() - at) return fail("a field runs past the message");
            const std::string_view value = bytes.substr(at, std::size_t(length));
            at += std::size_t(length);
            // Fields 2 to 6 are text and must be UTF-8. Field 7 is binary, and unknown fields
            // above 7 are skipped, both without the check.
            if (field >= 2 && field <= 6 && !ns::Codec::isValidUTF8(value)) return fail("a text field is not UTF-8");
            if (field == 2) message.sourceID = value;
            if (field == 3) message.destinationID = value;
            if (field == 4) message.nameSpace = value;
            if (field == 6) message.payloadUTF8 = value;
            if (field == 7) message.payloadBinary = value;
            break;
        }
        case kWire64Bit:
            if (bytes.size() - at < 8) return fail("truncated fixed field");
            at += 8;
            break;
        case kWire32Bit:
            if (bytes.size() - at < 4) return fail("truncated fixed field");
            at += 4;
            break;
        default:
            return fail("unknown wire type " + std::to_string(wire));
        }
        // A repeated field is overwritten, so its last value wins.
        if (field <= 7) seen |= 1u << field;
    }
    // Version, source, destination, namespace and payload type are required.
    for (int required : {1, 2, 3, 4, 5})
        if (!(seen & (1u << required))) return fail("field " + std::to_string(required) + " is missing");
    // Checked only after every field is read, since field 5 may come after the payload.
    if (message.payloadType != CastMessage::String && message.payloadType != CastMessage::Binary)
        return fail("unknown payload type");
    // The payload is the one its type names; a stray other one is dropped.
    if (message.payloadType == CastMessage::String)
        message.payloadBinary.clear();
    else
        message.payloadUTF8.clear();
    return message;
}

// protocolVersion keeps its default of 0, and the payload is the JSON text of payload.
CastMessage jsonMessage(std::string source, std::string destination, std::string nameSpace, const ns::Value& payload) {
    CastMessage message;
    message.sourceID = std::move(source);
    message.destinationID = std::move(destination);
    message.nameSpace = std::move(nameSpace);
    message.payloadType = CastMessage::String;
    message.payloadUTF8 = payload.toJSON();
    return message;
}

// Fails for a binary payload, unparsable text, or JSON whose top level is not an object, so
// callers can look up keys directly.
std::optional<ns::Value> jsonPayload(const CastMessage& message) {
    if (message.payloadType != CastMessage::String) return std::nullopt;
    auto value = ns::Value::fromJSON(message.payloadUTF8);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value;
}

// Ignores input once failed. Consumed bytes are dropped before appending: all of them when every
// byte was taken, or the taken prefix once it passes kMaxMessageSize, so the buffer stays bounded
// without an erase on every call.
void FrameReader::feed(std::string_view bytes) {
    if (failed_) return;
    // Drop what was taken before growing the buffer.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > kMaxMessageSize) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> FrameReader::next() {
    // Fewer than four unread bytes means the length is incomplete; the caller waits for more data.
    if (failed_ || buffer_.size() - offset_ < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
    const std::uint32_t length = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    // The stream cannot be resynchronised after a bad length, so the reader stays failed: later
    // next() calls return nullopt and feed ignores input.
    if (length == 0 || length > kMaxMessageSize) {
        failed_ = true;
        error_ = "a message of " + std::to_string(length) + " bytes";
        return std::nullopt;
    }
    // An incomplete record leaves offset_ where it is, so the same prefix is read again after the
    // next feed.
    if (buffer_.size() - offset_ - 4 < length) return std::nullopt;
    std::string record = buffer_.substr(offset_ + 4, length);
    // Moving past both the prefix and the record hands out each record exactly once; feed later
    // reclaims the space.
    offset_ += 4 + length;
    return record;
}

}  // namespace sdk::castwire
