// Fixture and recording listeners of the user-interface tests. The fixture
// makes the process-wide main queue host-driven (the test pumps it), installs
// a fresh HeadlessPresenter and captures the log; on tear-down it runs what is
// left on the queue and puts the presenter, the URL handler and the message
// flag back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/os/Application.h"
#include "platform/os/HeadlessPresenter.h"
#include "platform/os/MainQueue.h"
#include "platform/services/ui/NativeUiService.h"
#include "platform/services/ui/QLXMessagesMonitor.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// What a listener heard, in order, with where it heard it.
class CallRecord {
public:
    struct Call {
        std::string name;
        bool on_main_queue = false;
        std::thread::id thread;
    };

    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(Call{name, MainQueue::Shared().IsCurrent(), std::this_thread::get_id()});
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& call : Calls()) {
            names.push_back(call.name);
        }
        return names;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;  // guarded by mutex_
};

class RecordingAlertListener : public Object, public virtual AlertListenerInterface {
public:
    void OnPositiveResponse() override { record.Add("positive"); }
    void OnNegativeResponse() override { record.Add("negative"); }
    void OnShow() override { record.Add("show"); }
    void OnDismiss() override { record.Add("dismiss"); }
    CallRecord record;
};

class RecordingFullscreenListener : public Object, public virtual FullscreenListenerInterface {
public:
    void OnShow(const std::shared_ptr<FullScreenMessageUiInterface>& message) override {
        Remember(message);
        record.Add("show");
    }
    void OnDismiss(const std::shared_ptr<FullScreenMessageUiInterface>& message) override {
        Remember(message);
        record.Add("dismiss");
    }
    bool OverrideUrlLoad(const std::shared_ptr<FullScreenMessageUiInterface>& message,
                         const std::string& url) override {
        Remember(message);
        record.Add("override " + url);
        return override_links;
    }

    // The message of each call, in order.
    std::vector<const FullScreenMessageUiInterface*> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

    bool override_links = false;
    CallRecord record;

private:
    void Remember(const std::shared_ptr<FullScreenMessageUiInterface>& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message.get());
    }

    mutable std::mutex mutex_;
    std::vector<const FullScreenMessageUiInterface*> messages_;  // guarded by mutex_
};

class RecordingButtonListener : public Object, public virtual FloatingButtonListenerInterface {
public:
    void OnTapDetected() override { record.Add("tap"); }
    void OnPanDetected() override { record.Add("pan"); }
    CallRecord record;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MainQueue::UseHostDriven());
        MainQueue::Shared().RunUntilIdle();
        presenter_ = std::make_shared<HeadlessPresenter>();
        SetPresenter(presenter_);
        QLXMessagesMonitor().Dismissed();
    }

    void TearDown() override {
        Pump();
        Application::SetUrlHandler(nullptr);
        QLXMessagesMonitor().Dismissed();
        SetPresenter(nullptr);
    }

    // Runs the main queue until it is idle.
    static size_t Pump() { return MainQueue::Shared().RunUntilIdle(); }

    bool Logged(const std::string& level, const std::string& tag, const std::string& message) const {
        return log_.Has({level, tag, message});
    }

    ScopedLogCapture log_{LoggingMode::VERBOSE_LOG};
    std::shared_ptr<HeadlessPresenter> presenter_;
    std::shared_ptr<UIServiceInterface> service_ = CreateNativeUiService();
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
