/*
 * Feeds each line from the header callback into the head. It first counts the line's raw size,
 * line end included, against kMaxHeadBytes, then strips the line end. Blank lines before the
 * status line are skipped, and a line that starts with a blank is folded into the previous header
 * line.
 */
#include "net/ResponseHeadReader.h"

namespace net {

ResponseHeadReader::Step ResponseHeadReader::readLine(std::string_view line) {
    bytes_ += line.size();
    if (bytes_ > kMaxHeadBytes) return Step::TooLarge;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return statusLine_.empty() ? Step::More : Step::Complete;
    if (statusLine_.empty()) {
        statusLine_ = std::string(line);
    } else if ((line.front() == ' ' || line.front() == '\t') && !headerLines_.empty()) {
        const std::size_t text = line.find_first_not_of(" \t");
        if (text == std::string_view::npos) return Step::Malformed;
        headerLines_.back().append(" ").append(line.substr(text));
    } else {
        headerLines_.emplace_back(line);
    }
    return Step::More;
}

void ResponseHeadReader::clear() {
    statusLine_.clear();
    headerLines_.clear();
    bytes_ = 0;
}

}  // namespace net
