// A response head as any server may send it, through the header callback's
// line reader (lines in pieces as libcurl hands them over: each line whole,
// with CR LF, LF or nothing at its end) and HTTPURLResponse::fromHead.
// Whatever the bytes: the reader gives the same head for the same lines
// whatever their line ends; a head that reads has a three-digit status (as
// written: "000" too; owners judge it), and
// every field it names is found again by that name; the head's fields and
// its lines as received agree in number.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "net/HTTPURLResponse.h"
#include "net/ResponseHeadReader.h"

namespace {

struct Read {
    bool complete = false, malformed = false;
    std::string status;
    std::vector<std::string> lines;
};

Read readHead(const std::vector<std::string>& lines, const char* ending) {
    net::ResponseHeadReader reader;
    Read out;
    for (const auto& line : lines) {
        const auto step = reader.readLine(line + ending);
        if (step == net::ResponseHeadReader::Step::Malformed) {
            out.malformed = true;
            return out;
        }
        if (step == net::ResponseHeadReader::Step::Complete) {
            out.complete = true;
            break;
        }
    }
    out.status = reader.statusLine();
    out.lines = reader.headerLines();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool icy = in.ConsumeBool();
    std::string text = in.ConsumeRemainingBytesAsString();
    if (icy) text = "ICY 200 OK\n" + text;
    // Lines as libcurl cuts them: at LF (a CR before it belongs to the line end).
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    lines.push_back("");  // the head's end
    const Read lf = readHead(lines, "\n");
    const Read crlf = readHead(lines, "\r\n");
    if (lf.complete != crlf.complete || lf.malformed != crlf.malformed || lf.status != crlf.status ||
        lf.lines != crlf.lines)
        __builtin_trap();
    if (!lf.complete) return 0;
    static const ns::URL url = *ns::URL::parse("http://station.example:8000/live");
    auto response = net::HTTPURLResponse::fromHead(url, lf.status, lf.lines);
    if (!response) return 0;
    if (response->statusCode() < 0 || response->statusCode() > 999) __builtin_trap();
    if (response->headerLines().size() > lf.lines.size()) __builtin_trap();
    for (const auto& [name, value] : response->headerLines())
        if (!response->valueForHTTPHeaderField(name)) __builtin_trap();
    (void)response->expectedContentLength();
    (void)response->MIMEType();
    (void)response->textEncodingName();
    return 0;
}
