// Captures what the process writes to standard error while the object lives:
// file descriptor 2 is pointed at a pipe whose far end a reader thread drains
// (so writers never block on a full pipe); Stop puts the old descriptor back
// and returns everything read. For tests of the device log.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace QuorvaneRarodezirMobile {
namespace Testing {

class StderrCapture {
public:
    StderrCapture() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        saved_ = dup(STDERR_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        read_end_ = fds[0];
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t count;
            while ((count = read(read_end_, buffer, sizeof(buffer))) > 0) {
                text_.append(buffer, static_cast<size_t>(count));
            }
        });
    }

    ~StderrCapture() { Stop(); }

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written meanwhile.
    std::string Stop() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);  // closes the pipe's last write end
            close(saved_);
            saved_ = -1;
            reader_.join();
            close(read_end_);
        }
        return text_;
    }

private:
    int saved_ = -1;
    int read_end_ = -1;
    std::thread reader_;
    std::string text_;  // written by the reader until it is joined
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
