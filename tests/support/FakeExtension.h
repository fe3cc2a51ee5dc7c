// Test doubles of an extension and of its listeners, standing in for the
// platform library's wrappers of extension objects. Both record what they are
// told in a shared Journal, in order, from any thread; what they throw is set
// by the test.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/externalModule/ExternalModuleListenerInterface.h"
#include "mobilecore/externalModule/ExternalModuleServicesInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// What the extension and its listeners were told, in order, from any thread.
class Journal {
public:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    int Count(const std::string& entry) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int count = 0;
        for (const auto& e : entries_) {
            count += e == entry ? 1 : 0;
        }
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;  // guarded by mutex_
};

// Stands in for the platform's wrapper of an extension object.
class FakeExtension : public Object, public virtual ExternalModuleInterface {
public:
    FakeExtension(std::string name, std::shared_ptr<Journal> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    std::string GetModuleName() override {
        ++name_requests;
        return name_;
    }
    std::string GetModuleVersion() override { return "1.0.0"; }

    void OnRegister(const std::shared_ptr<ExternalModuleServicesInterface>& services) override {
        journal_->Add("extension.OnRegister");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            services_ = services;
        }
        if (on_register) {
            on_register(*services);
        }
        if (throw_on_register) {
            QRM_THROW("test.on_register", "extension failed to start");
        }
    }

    void OnUnexpectedError(SdkError& error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(error);
        }
        if (throw_on_error) {
            QRM_THROW("test.on_error", "extension failed to take the error");
        }
    }

    void OnUnregister() override {
        journal_->Add("extension.OnUnregister");
        if (throw_on_unregister) {
            QRM_THROW("test.on_unregister", "extension failed to stop");
        }
    }

    std::shared_ptr<ExternalModuleServicesInterface> Services() {
        std::lock_guard<std::mutex> lock(mutex_);
        return services_;
    }
    std::vector<SdkError> Errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    // Set before registration.
    std::function<void(ExternalModuleServicesInterface&)> on_register;
    bool throw_on_register = false;
    bool throw_on_unregister = false;
    std::atomic<bool> throw_on_error{false};
    std::atomic<int> name_requests{0};

private:
    const std::string name_;
    const std::shared_ptr<Journal> journal_;
    std::mutex mutex_;
    std::shared_ptr<ExternalModuleServicesInterface> services_;  // guarded by mutex_
    std::vector<SdkError> errors_;                               // guarded by mutex_
};

// Stands in for the platform's wrapper of an extension's listener object.
// Journal entries: "<id>.OnRegistered", "<id>.Hear(<event name>)", "<id>.OnUnregistered".
class FakeListener : public Object, public virtual ExternalModuleListenerInterface {
public:
    FakeListener(std::string id, std::shared_ptr<Journal> journal)
        : id_(std::move(id)), journal_(std::move(journal)) {}

    void OnRegistered() override {
        journal_->Add(id_ + ".OnRegistered");
        if (throw_on_registered) {
            QRM_THROW("test.listener_registered", "listener failed to start");
        }
    }
    void Hear(const std::shared_ptr<Event>& event) override {
        journal_->Add(id_ + ".Hear(" + event->GetName() + ")");
        if (throw_on_hear) {
            QRM_THROW("test.hear", "listener failed to hear");
        }
    }
    void OnUnregistered() override { journal_->Add(id_ + ".OnUnregistered"); }

    std::atomic<bool> throw_on_hear{false};
    bool throw_on_registered = false;

private:
    const std::string id_;
    const std::shared_ptr<Journal> journal_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
