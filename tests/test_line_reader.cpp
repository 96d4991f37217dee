// Reading typed lines from standard input, a very long line among them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/LineReader.h"
#include "shell/commandLine.h"

namespace {

// Writes `input` into a pipe from a thread of its own (it may exceed the
// pipe's buffer) and reads it back line by line.
struct PipedInput {
    int fds[2] = {-1, -1};
    std::thread writer;

    explicit PipedInput(std::string input) {
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        writer = std::thread([fd = fds[1], text = std::move(input)] {
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
                if (put <= 0) break;
                done += static_cast<std::size_t>(put);
            }
            ::close(fd);
        });
    }
    ~PipedInput() {
        writer.join();
        ::close(fds[0]);
    }

    std::vector<std::string> lines() const {
        LineReader reader(fds[0]);
        std::vector<std::string> read;
        std::string line;
        while (reader.readLine(line) == LineReader::Status::Line) read.push_back(line);
        return read;
    }
};

}  // namespace

TEST(LineReader, LinesAcrossReadsAndTheEndOfInput) {
    const std::string longLine(200000, 'x');  // spans several reads
    using Lines = std::vector<std::string>;
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\n\nlast without a break", {"one", "", "last without a break"}},
        {longLine + "\nshort\n" + longLine, {longLine, "short", longLine}},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(PipedInput(input).lines(), expected);

    // Many short lines after a long one: every line comes out whole and in order.
    std::string many = longLine + "\n";
    Lines expected = {longLine};
    for (int n = 0; n < 100000; ++n) {
        expected.push_back(std::to_string(n));
        many += expected.back() + "\n";
    }
    EXPECT_EQ(PipedInput(many).lines(), expected);
}

// A line of megabytes of plain and quoted words, through a pipe, is read
// whole and split into every word. (That this stays linear in the line's
// length is measured by make bench.)
TEST(LineReader, ALongLineIsReadAndSplitWhole) {
#ifdef __SANITIZE_ADDRESS__
    constexpr std::size_t kBytes = 200'000;
#else
    constexpr std::size_t kBytes = 2'000'000;
#endif
    const std::string word = "abcdefghijklmnopqrstuvwxyz01234 ";
    const std::string quoted = "\"abcdefghijklmnopqrstuvwxyz0 \" ";
    std::string line;
    std::size_t pairs = 0;
    for (; line.size() < kBytes; ++pairs) line += word + quoted;
    const std::vector<std::string> lines = PipedInput(line + "\n").lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().size(), line.size());
    const std::vector<std::string> words = splitCommandLine(lines.front());
    ASSERT_EQ(words.size(), 2 * pairs);
    EXPECT_EQ(words.front(), "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(words.back(), "abcdefghijklmnopqrstuvwxyz0 ");
}
