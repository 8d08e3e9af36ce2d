#include "foundation/Archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "foundation/Codec.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

using ns::Archive::decode;
using ns::Archive::encode;
using ns::Value;

std::uint32_t archiveTestCrc(const std::string& s) { return ns::Codec::crc32(s.data(), s.size()); }

// A value object registered for archiving, as timers and stations are.
class ArchiveTestTimer : public ns::Object {
public:
    ArchiveTestTimer(std::string station, int minutes) : station(std::move(station)), minutes(minutes) {}
    std::string className() const override { return "ArchiveTestTimer"; }
    bool equals(const ns::Object& o) const override {
        auto* t = dynamic_cast<const ArchiveTestTimer*>(&o);
        return t && t->station == station && t->minutes == minutes;
    }
    std::string station;
    int minutes;
};

void registerTimer() {
    ns::ArchiveRegistry::shared().registerClass(
        "ArchiveTestTimer",
        [](const ns::Object& o) {
            auto& t = dynamic_cast<const ArchiveTestTimer&>(o);
            return ns::Dictionary{{"station", t.station}, {"minutes", t.minutes}};
        },
        [](const ns::Dictionary& d) -> ns::ObjectPtr {
            auto s = d.find("station");
            auto m = d.find("minutes");
            if (s == d.end() || !s->second.isString() || m == d.end() || !m->second.isInteger()) return nullptr;
            // A range the encoder does not check, as a weekday's is.
            if (*m->second.getInt() < 0) return nullptr;
            return std::make_shared<ArchiveTestTimer>(*s->second.getString(), static_cast<int>(*m->second.getInt()));
        });
}

Value everyType() {
    registerTimer();
    return Value::dict({
        {"null", Value()},
        {"yes", true},
        {"no", false},
        {"int", std::int64_t(-9007199254740993)},
        {"double", 0.1},
        {"nan-free", -1e300},
        {"string", "h\xC3\xA9llo"},
        {"empty", ""},
        {"binary", std::string("a\0b", 3)},
        {"data", ns::Data{0, 1, 254, 255}},
        {"date", ns::Date(1765584000.25)},
        {"array", Value::array({1, "two", Value::array({}), Value::dict({})})},
        {"object", Value(std::make_shared<ArchiveTestTimer>("radio-1", 30))},
        {"objects", Value::array({Value(std::make_shared<ArchiveTestTimer>("a", 1)), Value(std::make_shared<ArchiveTestTimer>("b", 2))})},
    });
}

TEST(ArchiveTest, RoundTripsEveryType) {
    Value v = everyType();
    std::string bytes = encode(v);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(0, 4), "VTOA");
    auto back = decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    // Types survive exactly, not just as equal numbers.
    EXPECT_TRUE(back->get("double").isDouble());
    EXPECT_TRUE(back->get("yes").isBool());
    EXPECT_EQ(back->get("binary").getString()->size(), 3u);
    auto timer = back->get("object").getObjectAs<ArchiveTestTimer>();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->station, "radio-1");
    // Each root kind on its own.
    for (const Value& root : {Value(), Value(7), Value("s"), Value::array({}), Value(ns::Data{})}) {
        auto r = decode(encode(root));
        ASSERT_TRUE(r) << root.description();
        EXPECT_EQ(*r, root);
    }
}

// Archives stored by earlier versions must keep decoding: the checksum is
// the standard CRC-32, whatever the length and alignment of the bytes.
TEST(ArchiveTest, TheChecksumIsTheStandardCrc32) {
    const std::pair<std::string, std::uint32_t> known[] = {
        {"", 0u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& [text, crc] : known) EXPECT_EQ(archiveTestCrc(text), crc) << text;

    auto bitwise = [](const std::uint8_t* p, std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(80);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t n = 0; offset + n <= bytes.size(); ++n) {
            ASSERT_EQ(ns::Codec::crc32(bytes.data() + offset, n), bitwise(bytes.data() + offset, n)) << offset << "+" << n;
            const std::size_t half = n / 2;
            ASSERT_EQ(ns::Codec::crc32(bytes.data() + offset + half, n - half,
                                       ns::Codec::crc32(bytes.data() + offset, half)),
                      bitwise(bytes.data() + offset, n));
        }
}

TEST(ArchiveTest, UnregisteredClassesAreRefused) {
    class Stranger : public ns::Object {
        std::string className() const override { return "ArchiveTestStranger"; }
    };
    // Writing one fails loudly rather than losing it silently.
    EXPECT_EQ(encode(Value::array({Value(std::make_shared<Stranger>())})), "");
    EXPECT_FALSE(ns::Archive::writeFile(vantuo::test::TempDir().path() / "x", Value(std::make_shared<Stranger>())));

    // An archive naming a class outside the allow-list does not decode: swap
    // the registered name for another of the same length and fix the checksum.
    registerTimer();
    std::string bytes = encode(Value(std::make_shared<ArchiveTestTimer>("s", 1)));
    auto at = bytes.find("ArchiveTestTimer");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 16, "ArchiveTestOther");
    // Recompute the checksum so only the allow-list can refuse it.
    std::string payload = bytes.substr(16);
    std::uint32_t crc = archiveTestCrc(payload);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    EXPECT_FALSE(decode(bytes));
}

TEST(ArchiveTest, NestingIsBoundedAt64) {
    auto nest = [](int depth) {
        Value v = 1;
        for (int i = 0; i < depth; ++i) v = Value::array({v});
        return v;
    };
    EXPECT_TRUE(decode(encode(nest(64))));
    EXPECT_EQ(encode(nest(65)), "");
}

TEST(ArchiveTest, DamagedInputsDecodeAsAbsent) {
    std::string good = encode(everyType());
    ASSERT_TRUE(decode(good));
    auto withByte = [&](std::size_t at, char c) {
        std::string b = good;
        b[at] = c;
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 16)},
        {"short header", good.substr(0, 10)},
        {"truncated by one", good.substr(0, good.size() - 1)},
        {"truncated half", good.substr(0, good.size() / 2)},
        {"trailing byte", good + "x"},
        {"wrong magic", withByte(0, 'X')},
        {"future version", withByte(4, 2)},
        {"reserved bits", withByte(6, 1)},
        {"length mismatch", withByte(8, static_cast<char>(good[8] + 1))},
        {"checksum flipped", withByte(12, static_cast<char>(good[12] ^ 1))},
        {"payload flipped", withByte(40, static_cast<char>(good[40] ^ 0x10))},
        {"plain text", "VTOA is not an archive at all"},
        {"other format", "bplist00\xd1\x01\x02"},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.what;
}

// With a valid checksum, structural damage must still be caught by the
// bounds checks: a length claiming more bytes than exist, a huge count, a
// bad tag, a duplicate key.
TEST(ArchiveTest, StructuralDamageBehindAValidChecksum) {
    auto wrap = [](const std::string& payload) {
        std::string out = "VTOA";
        out += std::string("\x01\x00\x00\x00", 4);
        std::uint32_t n = static_cast<std::uint32_t>(payload.size()), crc = archiveTestCrc(payload);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
        return out + payload;
    };
    using namespace std::string_literals;
    EXPECT_TRUE(decode(wrap("\x05\x02\x00\x00\x00hi"s)));                   // the string "hi"
    EXPECT_FALSE(decode(wrap("\x05\xff\xff\xff\xffhi"s)));                  // length beyond the input
    EXPECT_FALSE(decode(wrap("\x08\xff\xff\xff\x7f\x00"s)));                // count beyond the input
    EXPECT_FALSE(decode(wrap("\x09\xff\xff\xff\xff"s)));                    // dictionary count beyond input
    EXPECT_FALSE(decode(wrap("\x2a"s)));                                    // unknown tag
    EXPECT_FALSE(decode(wrap("\x03\x01\x02"s)));                            // short integer
    EXPECT_FALSE(decode(wrap("\x09\x02\x00\x00\x00\x01\x00\x00\x00k\x00\x01\x00\x00\x00k\x00"s)));  // duplicate key
    std::string body;
    for (int i = 0; i < 65; ++i) body += "\x08\x01\x00\x00\x00"s;
    body += '\x00';
    EXPECT_FALSE(decode(wrap(body)));  // 65 nested arrays
}

TEST(ArchiveTest, RandomMutationsNeverCrash) {
    std::string good = encode(everyType());
    std::mt19937 rng(20240601);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string b = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
                case 0: b[rng() % b.size()] ^= static_cast<char>(1u << (rng() % 8)); break;
                case 1: b[rng() % b.size()] = static_cast<char>(rng()); break;
                case 2: b.resize(rng() % b.size()); break;
                case 3: b.insert(rng() % (b.size() + 1), 1, static_cast<char>(rng())); break;
            }
            if (b.empty()) b = "V";
        }
        if (b != good && decode(b)) ++decoded;  // an edit may undo another
    }
    // The checksum catches every one of these small edits.
    EXPECT_EQ(decoded, 0);

    // Mutations behind a recomputed checksum reach the structure checks.
    for (int round = 0; round < 4000; ++round) {
        std::string payload = good.substr(16);
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            if (rng() % 3 == 0)
                payload.resize(rng() % payload.size());
            else if (!payload.empty())
                payload[rng() % payload.size()] ^= static_cast<char>(1u << (rng() % 8));
            if (payload.empty()) payload = std::string(1, '\0');
        }
        std::string b = good.substr(0, 8);
        std::uint32_t n = static_cast<std::uint32_t>(payload.size()), crc = archiveTestCrc(payload);
        for (int i = 0; i < 4; ++i) b += static_cast<char>((n >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) b += static_cast<char>((crc >> (8 * i)) & 0xFF);
        (void)decode(b + payload);  // absent or a value; never a crash
    }
}

class ArchiveFileTest : public vantuo::test::Sandbox {};

TEST_F(ArchiveFileTest, WriteAndReadFiles) {
    auto path = ns::Paths::documents() / "sleepTimer.archive";
    EXPECT_FALSE(ns::Archive::readFile(path));  // missing
    Value v = everyType();
    ASSERT_TRUE(ns::Archive::writeFile(path, v, 0600));
    auto back = ns::Archive::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    ASSERT_TRUE(ns::writeFileAtomically(path, "not an archive"));
    EXPECT_FALSE(ns::Archive::readFile(path));
}

// A file is written only when it reads back: an object its class will not
// decode again (a value outside what the decoder takes) leaves the file,
// and the copy the write would keep, as they were.
TEST_F(ArchiveFileTest, WhatWouldNotReadBackIsNotWritten) {
    registerTimer();
    const auto path = ns::Paths::documents() / "alarmTimer";
    const auto previous = ns::Paths::documents() / "alarmTimer.previous";
    const Value good(std::make_shared<ArchiveTestTimer>("radio-1", 30));
    ASSERT_TRUE(ns::Archive::writeFile(path, good, 0600, previous));
    ASSERT_TRUE(ns::Archive::writeFile(path, good, 0600, previous));
    EXPECT_FALSE(ns::Archive::writeFile(path, Value(std::make_shared<ArchiveTestTimer>("radio-2", -1)), 0600, previous));
    EXPECT_EQ(ns::Archive::readFile(path), good);
    EXPECT_EQ(ns::Archive::readFile(previous), good);
}

}  // namespace
