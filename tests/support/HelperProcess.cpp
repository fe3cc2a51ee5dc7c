/*
 * Runs a child program with its standard output and error sent to two files, then gathers its exit
 * status and what it wrote. The constructor spawns the child; Wait polls for its end, reaps it and
 * reads the files back. Both share pid_ with the destructor: nonzero means a child still to be
 * reaped, zero that there is none.
 */
#include "support/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/WaitFor.h"

extern char** environ;

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace {

std::string HelperProcessRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

HelperProcess::HelperProcess(const std::vector<std::string>& words, const std::string& output_prefix)
    : out_path_(output_prefix + ".out"), err_path_(output_prefix + ".err") {
    // argv needs writable pointers, so it points into these copies, which must not change until
    // the spawn returns.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (auto& word : copies) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, and leaves pid_ unspecified on failure, hence
    // the reset.
    if (spawned != 0) {
        pid_ = 0;
        start_error_ = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    }
}

HelperProcess::~HelperProcess() {
    if (pid_ != 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

HelperProcess::Result HelperProcess::Wait(std::chrono::milliseconds deadline) {
    Result result;
    if (pid_ == 0) {
        result.err = start_error_;
        return result;
    }
    int status = 0;
    // waitpid gives 0 while the child runs; the call that returns pid_ also reaps it and fills
    // status.
    result.exited = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline);
    if (!result.exited) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    // Once reaped, the id may be reused by the system; zero keeps the destructor from killing
    // another process.
    pid_ = 0;
    result.out = HelperProcessRead(out_path_);
    result.err = HelperProcessRead(err_path_);
    return result;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
