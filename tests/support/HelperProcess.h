// HelperProcess: a program of the tests' own (a helper that restarts the kit
// or exits under it) run as a child process, its standard output and error
// captured in files of a test's folder. Several may run at once: Start each,
// then Wait for each.
//
//     Testing::HelperProcess helper({QRM_KIT_EXIT_HELPER, "calls", ...}, dir.File("run1"));
//     const Testing::HelperProcess::Result result = helper.Wait(std::chrono::seconds(60));
//     EXPECT_EQ(result.exit_code, 0) << result.err;
//
// A helper that outlives the deadline of Wait is killed (by its own process
// id) and reported as not exited. One thread uses one HelperProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Testing {

class HelperProcess {
public:
    struct Result {
        // False when the helper could not start or outlived the deadline.
        bool exited = false;
        // The exit status when it exited normally; -1 when a signal ended it.
        int exit_code = -1;
        std::string out;
        std::string err;
    };

    // Starts `words[0]` with the arguments that follow it and the test's own
    // environment; its output goes to `<output_prefix>.out` and `.err`.
    HelperProcess(const std::vector<std::string>& words, const std::string& output_prefix);
    // Kills a helper that was not waited for.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    Result Wait(std::chrono::milliseconds deadline);

private:
    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = 0;
    std::string start_error_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
