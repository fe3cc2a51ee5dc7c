/*
 * Keeps one process-wide table of observers, keyed by token, and delivers each posted notification
 * to those registered under its exact name. Registration and removal change the table under the
 * board's mutex. Post copies the matching observers under that mutex, then calls them after
 * letting it go, so delivery works on a snapshot of the table.
 */
#include "platform/os/NotificationCenter.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

const char* const NotificationCenter::APPLICATION_DID_FINISH_LAUNCHING = "ApplicationDidFinishLaunching";
const char* const NotificationCenter::APPLICATION_DID_ENTER_BACKGROUND = "ApplicationDidEnterBackground";
const char* const NotificationCenter::APPLICATION_WILL_ENTER_FOREGROUND = "ApplicationWillEnterForeground";
const char* const NotificationCenter::DEVICE_ORIENTATION_DID_CHANGE = "DeviceOrientationDidChange";

namespace NotificationCenterState {

struct Entry {
    std::string name;
    std::shared_ptr<NotificationCenter::Observer> observer;
};

struct Board {
    std::mutex mutex;
    uint64_t next_token = 1;               // guarded by mutex
    std::map<uint64_t, Entry> observers;  // guarded by mutex; token order is the order added
};

// Never destroyed, so observers may still be removed while the process exits.
Board& GetBoard() {
    static Board* board = new Board();
    return *board;
}

}  // namespace NotificationCenterState

uint64_t NotificationCenter::AddObserver(const std::string& name, Observer observer) {
    auto& board = NotificationCenterState::GetBoard();
    std::lock_guard<std::mutex> lock(board.mutex);
    // Tokens start at 1 and count up without reuse, so an old token cannot remove a newer
    // observer.
    const uint64_t token = board.next_token++;
    board.observers.emplace(token, NotificationCenterState::Entry{
                                       name, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::RemoveObserver(uint64_t token) {
    auto& board = NotificationCenterState::GetBoard();
    std::shared_ptr<Observer> removed;  // released outside the lock
    // Declared after `removed`, so the lock is released first when both go out of scope.
    std::lock_guard<std::mutex> lock(board.mutex);
    const auto found = board.observers.find(token);
    if (found != board.observers.end()) {
        removed = std::move(found->second.observer);
        board.observers.erase(found);
    }
}

void NotificationCenter::Post(const std::string& name, const PlatformValue& user_info) {
    auto& board = NotificationCenterState::GetBoard();
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> lock(board.mutex);
        for (const auto& entry : board.observers) {
            // An empty observer is stored and gets a token, but is skipped here because calling an
            // empty std::function throws.
            if (entry.second.name == name && *entry.second.observer) {
                // Sharing ownership keeps the function alive if it is removed during delivery. It
                // may therefore still be called once after RemoveObserver has returned, while one
                // added meanwhile waits for the next Post.
                observers.push_back(entry.second.observer);
            }
        }
    }
    for (const auto& observer : observers) {
        TryCatch([&] { (*observer)(name, user_info); },
                 [&name](SdkError& error) {
                     Log::Error("NotificationCenter", "Observer of %s failed (%s)", name, error.ToLogText());
                 });
    }
}

}  // namespace QuorvaneRarodezirMobile
