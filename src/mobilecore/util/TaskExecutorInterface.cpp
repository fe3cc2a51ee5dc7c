#include "mobilecore/util/TaskExecutorInterface.h"

#include <utility>

namespace QuorvaneRarodezirMobile {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& TaskExecutorInterface::DEFAULT_TASK_NAME = *new std::string("default");

bool TaskExecutorInterface::AddTask(Task task) {
    return AddTaskImpl(
        std::move(task), [](const std::string&, SdkError&) {}, DEFAULT_TASK_NAME);
}

bool TaskExecutorInterface::AddTask(Task task, ErrorCallback error_callback) {
    return AddTaskImpl(std::move(task), std::move(error_callback), DEFAULT_TASK_NAME);
}

bool TaskExecutorInterface::AddTask(Task task, ErrorCallback error_callback, std::string task_name) {
    return AddTaskImpl(std::move(task), std::move(error_callback), std::move(task_name));
}

bool TaskExecutorInterface::Dispose() {
    return DisposeImpl(DEFAULT_DISPOSE_WAIT);
}

bool TaskExecutorInterface::Dispose(std::chrono::milliseconds max_wait) {
    return DisposeImpl(max_wait);
}

}  // namespace QuorvaneRarodezirMobile
