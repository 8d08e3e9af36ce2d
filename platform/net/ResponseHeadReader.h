#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace net {

// Gathers a response head from its lines as the transfer's header callback
// hands them over, one at a time (each with or without its line end): the
// status line, then the header lines, folded continuation lines joined to
// the line before with one blank. An empty line completes the head.
class ResponseHeadReader {
public:
    enum class Step {
        More,       // the line was taken; the head goes on
        Complete,   // an empty line ended a head: read it, then clear()
        Malformed,  // a line of blanks alone: neither a continuation nor the end
    };

    Step readLine(std::string_view line);

    const std::string& statusLine() const { return statusLine_; }
    const std::vector<std::string>& headerLines() const { return headerLines_; }
    // For the next head (an informational 1xx head comes before the real one).
    void clear();

private:
    std::string statusLine_;
    std::vector<std::string> headerLines_;
};

}  // namespace net
