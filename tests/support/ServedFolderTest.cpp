#include "support/ServedFolder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// What the held request saw, kept past the bed.
struct HeldRequestSight {
    Signal teardown;
    std::string folder;
    std::atomic<int> folder_there{-1};
};

// How long the held request watches the folder once the bed's end began.
// The folder may go only after the answer, so it is watched for all of it.
constexpr std::chrono::milliseconds kHeldRequestWatch{300};

// A bed whose server holds "/hold" until the bed's own destructor runs, then
// watches whether the folder goes while the request is still being answered.
class HoldingBed : public ServedFolder {
public:
    explicit HoldingBed(std::shared_ptr<HeldRequestSight> sight)
        : ServedFolder(TestHttpsServer::Options::ClosingAfterEachAnswer()), sight_(std::move(sight)) {
        sight_->folder = Dir().Path();
        Server().SetHandler("/hold", [sight = sight_](const TestHttpsServer::Request&) {
            sight->teardown.WaitFor();
            const bool gone =
                WaitFor([&] { return !std::filesystem::exists(sight->folder); }, kHeldRequestWatch);
            sight->folder_there = gone ? 0 : 1;
            return TestHttpsServer::Reply{200, {}, "held"};
        });
        Server().Start();
    }
    ~HoldingBed() { sight_->teardown.Notify(); }

private:
    const std::shared_ptr<HeldRequestSight> sight_;
};

size_t KeepHeldBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A request in flight when the bed goes is answered before the folder is
// removed: the server's threads are joined first.
TEST(ServedFolderTest, TheFolderGoesOnlyOnceTheServerHasAnsweredWhatWasInFlight) {
    auto sight = std::make_shared<HeldRequestSight>();
    std::string body;
    std::thread client;
    {
        HoldingBed bed(sight);
        client = std::thread([url = bed.Server().Url("/hold"), ca = bed.Server().CaFile(), &body] {
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepHeldBody);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
        });
        EXPECT_TRUE(bed.Server().WaitForRequests(1));
    }
    client.join();
    EXPECT_EQ(sight->folder_there.load(), 1);
    EXPECT_EQ(body, "held");
    EXPECT_FALSE(std::filesystem::exists(sight->folder));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
