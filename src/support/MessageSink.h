// Where the library reports what it has to say on the way (a pattern it
// ignores, a file it cannot read, a damaged record): the caller passes a
// sink, and decides what reaches the user and where. The library itself
// never prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // One line for the user, at the point of the work where it arises.
    virtual void say(std::string_view line) = 0;
    // A technical detail behind a failure (another library's own report),
    // which a program shows on its error stream if at all.
    virtual void detail(std::string_view line) { (void)line; }
};

// Keeps every line in order, for a caller that shows them later or not at all.
class CollectedMessages : public MessageSink {
public:
    void say(std::string_view line) override { lines_.emplace_back(line); }
    void detail(std::string_view line) override { details_.emplace_back(line); }

    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& details() const { return details_; }
    bool empty() const { return lines_.empty(); }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> details_;
};

// Drops every line: for work whose messages nobody reads.
class NoMessages : public MessageSink {
public:
    void say(std::string_view) override {}
};
