#pragma once

// Honest documents in the encodings they name, for the markup bound and the
// readers it guards: each holds characters whose bytes are no UTF-8, and a
// note or a script quoting "n<b" before hundreds of words (what a count that
// misread a byte would take for a tag of hundreds of attributes).
// Header-only; text is written by the C library's converter.

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>
#include <vector>

namespace vantuo::test {

// UTF-8 text written in another encoding.
inline std::string encoded(std::string_view utf8, const char* encoding) {
    iconv_t converter = iconv_open(encoding, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no converter to " << encoding;
        return {};
    }
    std::string out(utf8.size() * 8 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    if (iconv(converter, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1))
        ADD_FAILURE() << "not written in " << encoding;
    iconv_close(converter);
    out.resize(out.size() - toLeft);
    return out;
}

// " w0 w1 ...": words after a '<' that a misreading takes for attributes.
inline std::string words(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " w" + std::to_string(i);
    return out;
}

struct HonestText {
    const char* encoding;
    const char* text;
    const char* element = "title";  // a name of characters of the encoding for UTF-7
};

// Text of each encoding the parser reads a playlist or page in, with bytes
// a reader of UTF-8 would take for broken ones.
inline const std::vector<HonestText>& honestTexts() {
    static const std::vector<HonestText> texts = {
        {"ISO-8859-1", "Grüße aus Köln"},
        {"windows-1252", "Grüße “Œuvre” €"},
        {"windows-1251", "Привет, мир! Песня дня"},
        {"ISO-8859-2", "Příliš žluťoučký kůň"},
        {"ISO-8859-15", "Œuvre € Grüße"},
        {"Shift_JIS", "日本語の歌とラジオ"},
        {"EUC-JP", "日本語の歌とラジオ"},
        {"EUC-KR", "한국 七月 라디오"},
        {"GB18030", "中文电台 三个主题"},
        {"ISO-2022-JP", "日本語の歌とラジオ"},
        {"UTF-7", "Grüße", "sänger"},
    };
    return texts;
}

// A playlist in the encoding it declares (its markup in ASCII, as a UTF-7
// writer may leave it): the text in its title, an attribute and an
// element, then a note of a script's "n<b" and 300 words. Its track plays
// `location`.
inline std::string honestPlaylist(const HonestText& t, const std::string& location = "http://honest.example.net/live") {
    const std::string chars = encoded(t.text, t.encoding);
    const std::string name = encoded(t.element, t.encoding);
    return std::string("<?xml version=\"1.0\" encoding=\"") + t.encoding +
           "\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n <title>" + chars +
           "</title>\n <trackList><track><" + name + " a=\"" + chars + "\">" + chars + "</" + name + "><location>" +
           location + "</location></track></trackList>\n <annotation><![CDATA[" + chars + ": if (n<b" + words(300) +
           ") {}]]></annotation>\n</playlist>\n";
}

// A page in windows-1251 whose `meta` element names it, with a script's
// "n<limit" before 300 words.
inline std::string honestCyrillicPage(const std::string& meta) {
    return encoded("<!DOCTYPE html><html><head>" + meta +
                       "<title>Песня дня</title></head><body><p class=x title='Песня дня'>Привет, мир!</p>"
                       "<script>var title = 'Песня дня'; if (n<limit" +
                       words(300) + ") {}</script></body></html>",
                   "windows-1251");
}

inline const std::vector<std::string>& cyrillicPageMetas() {
    static const std::vector<std::string> metas = {
        "<meta charset=\"windows-1251\">",
        "<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>"};
    return metas;
}

}  // namespace vantuo::test
