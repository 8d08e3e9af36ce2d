/*
 * Byte and text codecs: Base64 in both directions, a table-driven CRC-32, UTF-8 checking, repair
 * and encoding, and ISO 8601 timestamps in UTC. The timestamp writer and reader convert between
 * seconds and calendar dates with integer day arithmetic (daysFromCivil and civilFromDays), not
 * the C library's time functions, so neither depends on the local time zone. The CRC tables are
 * built on first use and then only read.
 */
#include "foundation/Codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace ns::Codec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: each alphabet character maps to its 6-bit index, anything else to -1.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Eight tables for the CRC's slicing-by-8 form: eight bytes per step
// instead of one (archives are checksummed on every write and read).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
// t[0][i] is the one-byte table: the register after byte value i is shifted through eight bit
// steps. Each t[k][i] extends t[k-1][i] by one zero byte, so t[k] gives a byte's effect k bytes
// further on, which lets crc32 take eight bytes with eight lookups.
CrcTables makeCrcTables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so the leap day ends the year: January and February belong to the
    // year before. An era of 400 years holds exactly 146097 days (400 × 365 + 97), and the era is
    // floored for negative years. Check: for 1970-01-01, y is 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Inverse of daysFromCivil, with the same March-based years and 400-year eras; 0 gives 1970,
    // month 1, day 1. The last line moves January and February back into their own year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly count ASCII digits; on failure pos and out are left unchanged.
bool readDigits(std::string_view s, std::size_t& pos, int count, int& out) {
    if (pos + count > s.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += count;
    out = v;
    return true;
}

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    // Four characters for each started group of three bytes, padding included: 5 bytes reserve (5
    // + 2) / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        // Three bytes form a 24-bit number, split into four 6-bit indices, high bits first.
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // With one or two bytes left, the missing bits are zero and '=' fills the group to four
    // characters.
    if (i + 1 == size) {
        std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == size) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Whitespace anywhere is skipped. Each symbol adds 6 bits to acc and a byte is emitted once 8
    // are held; only the low bits of acc are ever read, so its overflow on the left does no harm.
    std::uint32_t acc = 0;
    int bits = 0, symbols = 0, padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') continue;
        // Padding counts as a symbol for the length check but adds no bits; after the first '='
        // only more '=' or whitespace may follow.
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        int v = base64Value(c);
        if (v < 0) return std::nullopt;
        ++symbols;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // At most two '=', and padded input must be whole groups of four. Unpadded, a last group of 2
    // or 3 symbols still yields a byte or two, but 1 symbol holds only 6 bits: "QQ" gives one
    // byte, "Q" fails.
    if (padding > 2) return std::nullopt;
    if (padding && symbols % 4 != 0) return std::nullopt;
    // Unpadded input is accepted as long as no lone 6-bit group is left over.
    if ((symbols - padding) % 4 == 1) return std::nullopt;
    return out;
}

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t seed) {
    static const CrcTables t = makeCrcTables();
    auto* p = static_cast<const std::uint8_t*>(data);
    // The seed is un-inverted at the start and the result inverted at the end, so passing one
    // call's result as the next call's seed continues the checksum over the joined data; seed 0
    // starts fresh.
    std::uint32_t c = seed ^ 0xFFFFFFFFu;
    for (; size >= 8; p += 8, size -= 8) {
        // The first four bytes are folded into the register little-endian and looked up in the
        // higher tables; the last four do not meet the register and are looked up directly.
        const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                      std::uint32_t(p[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // Fewer than eight bytes are left and are done one at a time with the single-byte table.
    for (; size > 0; ++p, --size) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {
// Length of the valid UTF-8 sequence at s[i], 0 when malformed.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // Lead bytes 0x80 to 0xC1 and above 0xF4 are rejected at once; 0xC2 as the lowest two-byte
    // lead keeps that form from being overlong.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // never reads past the view.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong three- and four-byte forms and values above 0x10FFFF, then surrogates of
    // any length.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}
}  // namespace

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceLength(text, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string sanitizeUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceLength(text, i);
        // Each malformed byte becomes one three-byte replacement and scanning resumes at the next
        // byte, so a broken multi-byte sequence can yield several replacements, one per byte that
        // starts no valid sequence.
        if (!n) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

void appendUTF8(std::string& out, std::uint32_t cp) {
    // Surrogates and values above 0x10FFFF are written as 0xFFFD. Example: 0xE9 is below 0x800, so
    // it becomes 0xC3 0xA9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string formatISO8601UTC(Date d, bool withFraction) {
    double t = d.timeIntervalSince1970();
    if (!std::isfinite(t)) t = 0;
    // Dates come from archives and servers; one beyond the four-digit years
    // would overflow the integer conversion below, and could not be read
    // back anyway.
    t = std::clamp(t, kFirstFourDigitYearSeconds, kLastFourDigitYearSeconds);
    double whole = std::floor(t);
    // Rounds to the millisecond; a fraction of 0.9996 rounds to 1000, which is carried into the
    // seconds, so the text shows the next second with no fraction.
    int millis = static_cast<int>(std::lround((t - whole) * 1000.0));
    if (millis == 1000) {
        whole += 1;
        millis = 0;
    }
    auto secs = static_cast<std::int64_t>(whole);
    // Floor division for times before 1970: secs −1 gives days −1 and rem 86399, which is 23:59:59
    // on the day before.
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t rem = secs - days * 86400;
    std::int64_t y;
    unsigned m, dd;
    civilFromDays(days, y, m, dd);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m, dd,
                          static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    // The fraction is written only when asked for and non-zero, so whole seconds never get ".000".
    if (withFraction && millis) {
        std::snprintf(buf, sizeof buf, ".%03d", millis);
        out += buf;
    }
    out += 'Z';
    return out;
}

// Unlike DateFormat::parseISO8601, a zone is required here: text without Z or an offset fails.
std::optional<Date> parseISO8601UTC(std::string_view s) {
    std::size_t pos = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;  // readDigits sets each before it is used
    if (!readDigits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, mo) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, d) || pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' '))
        return std::nullopt;
    ++pos;
    if (!readDigits(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readDigits(s, pos, 2, mi) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readDigits(s, pos, 2, sec)) return std::nullopt;
    // The day is only checked against 31 here; its month's length is checked once the whole text
    // has been read.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    double fraction = 0;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        double scale = 0.1;
        std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    long offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos++] == '-' ? -1 : 1;
        int oh, om = 0;
        if (!readDigits(s, pos, 2, oh)) return std::nullopt;
        // The colon is optional and the minutes may be left out: "+05" gives 18000, while a stray
        // character after the hours fails readDigits.
        if (pos < s.size() && s[pos] == ':') ++pos;
        if (pos < s.size() && !readDigits(s, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600L + om * 60L);
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    // February allows 29 here; the leap rule below then rejects the 29th in common years.
    static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDaysInMonth[mo - 1]) return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return std::nullopt;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // The days are scaled in 64 bits before the offset is subtracted: 10:00 at +0200 gives 08:00
    // UTC.
    double t = static_cast<double>(days * 86400 + h * 3600 + mi * 60 + sec - offset) + fraction;
    return Date(t);
}

}  // namespace ns::Codec
