/*
 * Encodes a Value tree into a versioned, CRC-checked binary archive and decodes it back. Writer
 * appends records recursively into one string, and encodeChecked puts a placeholder header in
 * front, then fills in the length and checksum. decode checks the header, the exact payload length
 * and the CRC before Reader walks the payload, checking bounds on every field. Objects go through
 * ArchiveRegistry encoder and decoder pairs looked up by class name, and a class registered for
 * neither direction fails both ways. writeFile decodes its own output before replacing a file on
 * disk.
 */
#include "foundation/Archive.h"

#include <cstring>

#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TerminalText.h"

namespace ns {

// Layout (little-endian):
//   header  "VTOA" | u16 version | u16 reserved (0) | u32 payload length | u32 CRC-32 of payload
//   payload one record
// A record is a tag byte and its body:
//   0 null, 1 false, 2 true, 3 int64, 4 double, 7 date (double seconds since 1970)
//   5 string, 6 data: u32 length, bytes
//   8 array: u32 count, records
//   9 dictionary: u32 count, then per entry u32 key length, key bytes, record
//   10 object: u32 class-name length, name bytes, then a dictionary body
namespace {

constexpr char kMagic[4] = {'V', 'T', 'O', 'A'};
constexpr std::uint16_t kVersion = 1;
// 4 magic + 2 version + 2 reserved + 4 length + 4 CRC = 16 bytes.
constexpr std::size_t kHeaderSize = 16;
// Applied on both sides to arrays, dictionaries and objects; scalars are not counted. Containers
// at depths 0 to 63 are allowed, and one at depth 64 fails.
constexpr int kMaxDepth = 64;
// 256 MiB (268,435,456 bytes), enforced when reading and checked before writing.
constexpr std::size_t kMaxFileSize = 256u << 20;

// These values are the bytes stored in files, so changing one makes existing archives undecodable.
enum Tag : std::uint8_t {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInteger = 3,
    kDouble = 4,
    kString = 5,
    kData = 6,
    kDate = 7,
    kArray = 8,
    kDictionary = 9,
    kObject = 10,
};

// Fixed-width little-endian fields, appended whole: an archive is written
// for every list attribute of every imported station.
template <class T>
void putLE(std::string& out, T v) {
    char b[sizeof(T)];
    // Least significant byte first: 0x01020304 is appended as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof b);
}
void putU16(std::string& out, std::uint16_t v) { putLE(out, v); }
void putU32(std::string& out, std::uint32_t v) { putLE(out, v); }
void putU64(std::string& out, std::uint64_t v) { putLE(out, v); }
// The raw bit pattern is stored, so NaN payloads and -0.0 survive a round trip exactly.
void putDouble(std::string& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    putU64(out, bits);
}
// Overwrites four bytes in place; the caller must have already reserved them.
void setU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// out collects the records; error holds the first failure message.
class Writer {
public:
    std::string out;
    std::string error;

    // depth is the number of containers above v, with 0 for the root.
    bool write(const Value& v, int depth) {
        switch (v.type()) {
            case Value::Type::Null: out += static_cast<char>(kNull); return true;
            case Value::Type::Bool: out += static_cast<char>(*v.getBool() ? kTrue : kFalse); return true;
            case Value::Type::Integer:
                out += static_cast<char>(kInteger);
                // Negative values are stored as their two's-complement bits and restored by
                // Reader's cast back to int64.
                putU64(out, static_cast<std::uint64_t>(*v.getInt()));
                return true;
            case Value::Type::Double:
                out += static_cast<char>(kDouble);
                putDouble(out, *v.getDouble());
                return true;
            case Value::Type::Date:
                out += static_cast<char>(kDate);
                putDouble(out, v.getDate()->timeIntervalSince1970());
                return true;
            case Value::Type::String:
                out += static_cast<char>(kString);
                return bytes(*v.getString());
            case Value::Type::Data: {
                out += static_cast<char>(kData);
                const Data& d = *v.getData();
                return bytes(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
            }
            case Value::Type::Array: {
                if (depth >= kMaxDepth) return fail("nesting deeper than 64");
                const Array& a = *v.getArray();
                if (a.size() > UINT32_MAX) return fail("array too large");
                out += static_cast<char>(kArray);
                putU32(out, static_cast<std::uint32_t>(a.size()));
                for (const auto& e : a)
                    if (!write(e, depth + 1)) return false;
                return true;
            }
            case Value::Type::Dictionary:
                if (depth >= kMaxDepth) return fail("nesting deeper than 64");
                out += static_cast<char>(kDictionary);
                return dictionaryBody(*v.getDictionary(), depth);
            case Value::Type::Object: {
                if (depth >= kMaxDepth) return fail("nesting deeper than 64");
                auto obj = v.getObject();
                std::string name = obj->className();
                const auto* enc = ArchiveRegistry::shared().encoder(name);
                if (!enc) return fail("class " + name + " is not registered for archiving");
                // The std::function is copied, so the encoder that runs is unaffected if the
                // registry entry is reassigned during encoding.
                ArchiveRegistry::Encoder encode = *enc;
                Dictionary fields;
                // An encoder that throws becomes an error message; no object tag has been written
                // at that point.
                try {
                    fields = encode(*obj);
                } catch (const std::exception& e) {
                    return fail("encoding " + name + " failed: " + e.what());
                } catch (...) {
                    return fail("encoding " + name + " failed");
                }
                out += static_cast<char>(kObject);
                if (!bytes(name)) return false;
                return dictionaryBody(fields, depth);
            }
        }
        return fail("unknown value type");
    }

private:
    // Only the first message is kept, so the innermost failure is the one reported as callers
    // unwind.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }
    bool bytes(std::string_view s) {
        if (s.size() > UINT32_MAX) return fail("string or data too large");
        putU32(out, static_cast<std::uint32_t>(s.size()));
        out.append(s);
        return true;
    }
    // Entries are written in the Dictionary's iteration order, each as a length-prefixed key
    // followed by a record.
    bool dictionaryBody(const Dictionary& d, int depth) {
        if (d.size() > UINT32_MAX) return fail("dictionary too large");
        putU32(out, static_cast<std::uint32_t>(d.size()));
        for (const auto& [k, e] : d) {
            if (!bytes(k)) return false;
            if (!write(e, depth + 1)) return false;
        }
        return true;
    }
};

// Reads from a view that must outlive the Reader; pos_ only moves forward and never passes
// in_.size().
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    // Returns nullopt on truncation, an unknown tag, nesting that is too deep, a duplicate key, or
    // an object that fails to decode.
    std::optional<Value> read(int depth) {
        std::uint8_t tag;
        if (!u8(tag)) return std::nullopt;
        switch (tag) {
            case kNull: return Value();
            case kFalse: return Value(false);
            case kTrue: return Value(true);
            case kInteger: {
                std::uint64_t v;
                if (!u64(v)) return std::nullopt;
                return Value(static_cast<std::int64_t>(v));
            }
            case kDouble: {
                double d;
                if (!f64(d)) return std::nullopt;
                return Value(d);
            }
            case kDate: {
                double d;
                if (!f64(d)) return std::nullopt;
                return Value(Date(d));
            }
            case kString: {
                std::string_view s;
                if (!bytes(s)) return std::nullopt;
                return Value(std::string(s));
            }
            case kData: {
                std::string_view s;
                if (!bytes(s)) return std::nullopt;
                return Value(Data(s.begin(), s.end()));
            }
            case kArray: {
                if (depth >= kMaxDepth) return std::nullopt;
                std::uint32_t count;
                // Each record takes at least its tag byte, so a count above the bytes left is
                // rejected before reserve. A 10-byte payload cannot ask for 4 billion elements.
                if (!u32(count) || count > remaining()) return std::nullopt;  // every record takes a byte
                Array a;
                a.reserve(count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    auto e = read(depth + 1);
                    if (!e) return std::nullopt;
                    a.push_back(std::move(*e));
                }
                return Value(std::move(a));
            }
            case kDictionary: {
                if (depth >= kMaxDepth) return std::nullopt;
                auto d = dictionaryBody(depth);
                if (!d) return std::nullopt;
                return Value(std::move(*d));
            }
            case kObject: {
                if (depth >= kMaxDepth) return std::nullopt;
                std::string_view name;
                if (!bytes(name)) return std::nullopt;
                auto fields = dictionaryBody(depth);
                if (!fields) return std::nullopt;
                const auto* dec = ArchiveRegistry::shared().decoder(std::string(name));
                if (!dec) {
                    // The name comes from the file, so it is quoted before logging.
                    Log::warning("Archive", "refusing unregistered class " + quotedInLog(name));
                    return std::nullopt;
                }
                ArchiveRegistry::Decoder decode = *dec;
                ObjectPtr obj;
                try {
                    // A decoder that throws or returns null rejects the whole archive.
                    obj = decode(*fields);
                } catch (...) {
                    obj = nullptr;
                }
                if (!obj) return std::nullopt;
                return Value(std::move(obj));
            }
            // Any tag above 10 rejects the input.
            default: return std::nullopt;
        }
    }

    std::size_t remaining() const { return in_.size() - pos_; }

private:
    bool u8(std::uint8_t& v) {
        if (remaining() < 1) return false;
        v = static_cast<std::uint8_t>(in_[pos_++]);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (remaining() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (remaining() < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[pos_ + i])) << (8 * i);
        pos_ += 8;
        return true;
    }
    bool f64(double& d) {
        std::uint64_t bits;
        if (!u64(bits)) return false;
        std::memcpy(&d, &bits, sizeof d);
        return true;
    }
    bool bytes(std::string_view& s) {
        std::uint32_t n;
        // Checking n against the bytes left keeps substr in range. The view points into the input
        // and is copied by the caller.
        if (!u32(n) || n > remaining()) return false;
        s = in_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    std::optional<Dictionary> dictionaryBody(int depth) {
        std::uint32_t count;
        // Every entry takes at least a key length and a tag.
        if (!u32(count) || count > remaining() / 5) return std::nullopt;
        Dictionary d;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string_view key;
            if (!bytes(key)) return std::nullopt;
            auto e = read(depth + 1);
            if (!e) return std::nullopt;
            if (!d.emplace(std::string(key), std::move(*e)).second) return std::nullopt;  // duplicate key
        }
        return d;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
};

// Callers ensure at + 4 is within s; decode checks for 16 bytes before reading offsets 8 and 12.
std::uint32_t readU32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + i])) << (8 * i);
    return v;
}

std::optional<std::string> encodeChecked(const Value& root, std::string* error) {
    // The payload is written after a header whose length and checksum are
    // filled in last, so the bytes are written once.
    Writer w;
    w.out.reserve(128);
    w.out.append(kMagic, sizeof kMagic);
    putU16(w.out, kVersion);
    putU16(w.out, 0);
    // Placeholders for the payload length at offset 8 and the CRC at offset 12.
    putU32(w.out, 0);
    putU32(w.out, 0);
    if (!w.write(root, 0)) {
        if (error) *error = w.error;
        return std::nullopt;
    }
    // A null root gives 17 bytes in total, so the length is 1.
    const std::size_t length = w.out.size() - kHeaderSize;
    if (length > UINT32_MAX) {
        if (error) *error = "archive too large";
        return std::nullopt;
    }
    setU32(w.out, 8, static_cast<std::uint32_t>(length));
    // The CRC covers the payload only, not the header.
    setU32(w.out, 12, Codec::crc32(w.out.data() + kHeaderSize, length));
    return std::move(w.out);
}

}  // namespace

namespace Archive {

// Returns an empty string on failure, after logging it. An empty string can never decode, since
// decode needs at least 16 bytes.
std::string encode(const Value& root) {
    std::string error;
    auto out = encodeChecked(root, &error);
    if (!out) {
        Log::error("Archive", "cannot archive: " + error);
        return {};
    }
    return std::move(*out);
}

// Checks run from cheapest to dearest: size and magic, version and reserved field, exact payload
// length, CRC, then parsing. Bytes left over after the root record also reject the input.
std::optional<Value> decode(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    auto version = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[4]) | (static_cast<std::uint8_t>(bytes[5]) << 8));
    auto reserved = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[6]) | (static_cast<std::uint8_t>(bytes[7]) << 8));
    if (version != kVersion || reserved != 0) return std::nullopt;
    std::uint32_t length = readU32(bytes, 8);
    std::uint32_t crc = readU32(bytes, 12);
    std::string_view payload = bytes.substr(kHeaderSize);
    // Trailing bytes after the declared payload are rejected as well.
    if (payload.size() != length) return std::nullopt;
    if (Codec::crc32(payload.data(), payload.size()) != crc) return std::nullopt;
    Reader r(payload);
    auto v = r.read(0);
    if (!v || r.remaining() != 0) return std::nullopt;
    return v;
}

bool writeFile(const std::filesystem::path& path, const Value& root, unsigned mode,
               const std::filesystem::path& previous) {
    std::string error;
    const auto bytes = encodeChecked(root, &error);
    // What is written reads back: an object whose class decodes what it
    // encoded no more, or a file larger than readFile takes, would replace
    // a good file with one no start can read.
    if (bytes) {
        // Both checks mirror what readFile accepts, so a file is only replaced by bytes that
        // readFile would decode.
        if (bytes->size() > kMaxFileSize)
            error = "archive too large to be read back";
        else if (!decode(*bytes))
            error = "the archive written would not decode";
        else
            return writeFileAtomically(path, *bytes, mode, previous);
    }
    Log::error("Archive", "cannot archive " + path.filename().string() + ": " + error);
    return false;
}

std::optional<Value> readFile(const std::filesystem::path& path, FileRead* outcome) {
    auto bytes = ns::readHomeFile(path, kMaxFileSize, outcome);
    // When the read fails, nullopt is returned without the undecodable-archive warning.
    if (!bytes) return std::nullopt;
    auto v = decode(*bytes);
    if (!v) Log::warning("Archive", "ignoring undecodable archive " + path.filename().string());
    return v;
}

}  // namespace Archive

ArchiveRegistry& ArchiveRegistry::shared() {
    static ArchiveRegistry registry;
    return registry;
}

// Registering a name again replaces both its encoder and its decoder.
void ArchiveRegistry::registerClass(const std::string& className, Encoder enc, Decoder dec) {
    std::lock_guard lock(mutex_);
    classes_.insert_or_assign(className, std::make_pair(std::move(enc), std::move(dec)));
}

// An entry with an empty encoder counts as unregistered, so a decode-only class cannot be
// archived. The pointer refers into the map and is used after the lock is released.
const ArchiveRegistry::Encoder* ArchiveRegistry::encoder(const std::string& className) const {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(className);
    return it == classes_.end() || !it->second.first ? nullptr : &it->second.first;
}

// Likewise, an entry with an empty decoder counts as unregistered for reading.
const ArchiveRegistry::Decoder* ArchiveRegistry::decoder(const std::string& className) const {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(className);
    return it == classes_.end() || !it->second.second ? nullptr : &it->second.second;
}

}  // namespace ns
