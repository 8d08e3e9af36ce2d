#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Gathers a response head from its lines as the transfer's header callback
// hands them over, one at a time (each with or without its line end): the
// status line, then the header lines, folded continuation lines joined to
// the line before with one blank. An empty line completes the head.
//
// A head holds at most kMaxHeadBytes: a server that sends header lines
// without end is answering, and gets a bad-response error once the head
// is larger than any service's (a few kilobytes, cookies included), not
// the lost connection the transport reports at its own, larger bound.
class ResponseHeadReader {
public:
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;

    enum class Step {
        More,       // the line was taken; the head goes on
        Complete,   // an empty line ended a head: read it, then clear()
        Malformed,  // a line of blanks alone: neither a continuation nor the end
        TooLarge,   // the head has grown past kMaxHeadBytes
    };

    Step readLine(std::string_view line);

    const std::string& statusLine() const { return statusLine_; }
    const std::vector<std::string>& headerLines() const { return headerLines_; }
    // For the next head (an informational 1xx head comes before the real one).
    void clear();

private:
    std::string statusLine_;
    std::vector<std::string> headerLines_;
    std::size_t bytes_ = 0;
};

}  // namespace net
