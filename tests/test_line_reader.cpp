// Reading typed lines from standard input, and the cost of a very long line:
// reading and splitting stay linear in its length.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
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

namespace {

// Reads a line of `bytes` plain and quoted words through a pipe and splits it;
// returns the processor time that took (others' work on the machine aside).
double readAndSplit(std::size_t bytes) {
    const std::string word = "abcdefghijklmnopqrstuvwxyz01234 ";
    const std::string quoted = "\"abcdefghijklmnopqrstuvwxyz0 \" ";
    std::string line;
    std::size_t pairs = 0;
    for (; line.size() < bytes; ++pairs) line += word + quoted;
    const std::clock_t started = std::clock();
    const std::vector<std::string> lines = PipedInput(line + "\n").lines();
    if (lines.size() != 1) {
        ADD_FAILURE() << lines.size() << " lines";
        return 0;
    }
    const std::vector<std::string> words = splitCommandLine(lines.front());
    const double took = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    EXPECT_EQ(lines.front().size(), line.size());
    EXPECT_EQ(words.size(), 2 * pairs);
    EXPECT_EQ(words.front(), "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(words.back(), "abcdefghijklmnopqrstuvwxyz0 ");
    return took;
}

}  // namespace

TEST(LineReader, ALongLineIsReadAndSplitInLinearTime) {
    // Ten times the line takes about ten times as long. Reading once searched
    // the whole buffer again for every chunk read: a hundred times as long,
    // and seconds for a line of 20 MB. The ratio holds in every build; under
    // the sanitizers, which slow every byte, lines a tenth as long keep the
    // test short.
#ifdef __SANITIZE_ADDRESS__
    constexpr std::size_t kShortLine = 200'000;
#else
    constexpr std::size_t kShortLine = 2'000'000;
#endif
    const double small = readAndSplit(kShortLine);
    const double large = readAndSplit(10 * kShortLine);
    EXPECT_LT(large, 30 * small) << small << " s, then " << large << " s";
}
