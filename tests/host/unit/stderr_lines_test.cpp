#include "core/stderr_lines.hpp"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tracelux {
namespace {

// Standard error as a pipe nobody reads: writing never blocks, what does
// not fit is dropped and counted, and once the reader is back the count is
// said before the lines that came after.
TEST(StderrLines, APipeNobodyReadsNeverBlocksTheWriter) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    {
        StderrLines lines(p[1], 64 * 1024);
        const std::string line(1000, 'x');
        // 10 MB: far beyond the pipe and the queue. Were a write to block,
        // this loop would never end.
        for (int i = 0; i < 10000; ++i) lines.write(line);
        EXPECT_GT(lines.dropped(), 9000u);

        // The reader comes back.
        ::fcntl(p[0], F_SETFL, O_NONBLOCK);
        std::string got;
        char buf[65536];
        auto readAll = [&] {
            for (;;) {
                const ssize_t n = ::read(p[0], buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
        };
        while (!lines.drain(std::chrono::milliseconds(50))) readAll();
        lines.write("after");
        while (!lines.drain(std::chrono::milliseconds(50))) readAll();
        readAll();
        // Every line is either written whole or counted in a note.
        std::size_t whole = 0, noted = 0, notes = 0;
        std::string last;
        std::size_t from = 0;
        for (std::size_t lf; (lf = got.find('\n', from)) != std::string::npos; from = lf + 1) {
            last = got.substr(from, lf - from);
            if (last == line) {
                ++whole;
            } else if (last.starts_with("[host] ")) {
                ++notes;
                noted += std::stoul(last.substr(7));
                EXPECT_TRUE(last.ends_with(" lines of standard error dropped: nobody was reading it")) << last;
            } else if (last != "after") {
                ADD_FAILURE() << "a broken line of " << last.size() << " bytes";
            }
        }
        EXPECT_EQ(from, got.size());
        EXPECT_EQ(last, "after");
        EXPECT_GE(notes, 1u);
        EXPECT_EQ(noted, lines.dropped());
        EXPECT_EQ(whole + noted, 10000u);
    }
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
}  // namespace tracelux
