/*
 * Checks when console text reaches a standard output that is a file. StandardOutputToFile swaps
 * descriptor 1 for a temporary file, and written() reads that file back, so text still held in a
 * buffer does not show. The capture must exist before the console and outlive it.
 */
#include "platform/PosixConsole.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace salvor {
namespace {

/// Standard output sent to a temporary file for the length of a test.
class StandardOutputToFile {
public:
    StandardOutputToFile() {
        char pattern[] = "/tmp/salvor-console-XXXXXX";
        int fd = ::mkstemp(pattern);
        // mkstemp has replaced the X's in the array, so the name is copied only after the call.
        path_ = pattern;
        ::fflush(stdout);
        // The duplicate keeps the real standard output open while descriptor 1 points to the file;
        // the destructor puts it back.
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StandardOutputToFile() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::unlink(path_.c_str());
    }
    std::string written() const {
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

TEST(PosixConsole, BuffersUntilFlushedWhenNotATerminal) {
    StandardOutputToFile capture;
    {
        PosixConsole console;
        console.write("Salvor, version 5.5. \n");
        console.write("\xC3\xA6\n");
        EXPECT_EQ(capture.written(), "");
        console.flush();
        EXPECT_EQ(capture.written(), "Salvor, version 5.5. \n\xC3\xA6\n");
        // No flush follows: the end of the scope must write this line out.
        console.write("last line\n");
    }
    EXPECT_EQ(capture.written(), "Salvor, version 5.5. \n\xC3\xA6\nlast line\n");
}

TEST(PosixConsole, WritesOutAFullBufferWithoutAFlush) {
    StandardOutputToFile capture;
    PosixConsole console;
    std::string line(99, 'x');
    line += '\n';
    for (int i = 0; i < 1000; ++i) console.write(line);
    // Of the 100,000 bytes written, at least 65,536 must be in the file already; the flush brings
    // the rest.
    EXPECT_GE(capture.written().size(), 64u * 1024);
    console.flush();
    EXPECT_EQ(capture.written().size(), 100u * 1000);
}

}  // namespace
}  // namespace salvor
