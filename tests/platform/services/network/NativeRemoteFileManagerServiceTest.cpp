/*
 * Drives the remote file manager against a local HTTPS server and a real folder, and checks what
 * ends up on disk. A typical test sets a reply, asks service_ for the URL, then compares the names
 * in the cache folder, the file's content and the headers the server recorded. The file name
 * carries the state from one request to the next: the URL's digest, the Last-Modified time in Unix
 * seconds and the ETag in hex, from which the next request's validators come. The later tests swap
 * in broken cache folders, missing services, a fake network and a server that closes idle
 * connections.
 */
#include "platform/services/network/NativeRemoteFileManagerService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakeNetworkService.h"
#include "support/FakeSystemInfoService.h"
#include "support/ScopedLogCapture.h"
#include "support/ServedFolder.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;
using Service = NativeRemoteFileManagerService;
using Reply = Testing::TestHttpsServer::Reply;

// These values return in the file names below: kDate1 is 1445412480 in Unix seconds and kDate2 is
// 1445500800, a day and 32 minutes later. An ETag's quotes belong to its value, so its hex form
// begins and ends with 22: kEtag2 becomes 22763222.
const char* const kDate1 = "Wed, 21 Oct 2015 07:28:00 GMT";
const char* const kDate2 = "Thu, 22 Oct 2015 08:00:00 GMT";
const char* const kEtag1 = "\"33a64df5\"";
const char* const kEtag2 = "\"v2\"";

// A missing file reads as an empty string, so a test that has to tell missing from empty checks
// the folder's names as well.
std::string RemoteFileTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller's next line. Existing content is replaced.
void RemoteFileTestWrite(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives the permission bits only: a regular file's 0100600 becomes 0600. If stat fails, the zeroed
// struct gives 0, which matches none of the modes expected here.
unsigned RemoteFileTestMode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info.st_mode & 0777;
}

// The names in a folder, sorted; none when it is missing.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms do not throw, so a missing folder simply gives no names. Names that
    // begin with a dot are listed too, which lets the tests see temporary files left behind.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a 200 reply. An empty date or ETag leaves its header out altogether, which is not the
// same as sending it with an empty value.
Reply Fresh(const std::string& body, const std::string& lastModified, const std::string& etag) {
    Reply reply{200, {}, body};
    if (!lastModified.empty()) {
        reply.headers.push_back({"Last-Modified", lastModified});
    }
    if (!etag.empty()) {
        reply.headers.push_back({"ETag", etag});
    }
    return reply;
}

// Connections end after each answer unless the server is made otherwise, so
// stopping the server never waits for an idle kept-alive connection. The
// service is disposed, then the server stopped, then the folder removed
// (ServedFolder).
class NativeRemoteFileManagerServiceTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    // The server's options are a parameter so that a derived fixture can keep connections alive;
    // the default closes them.
    explicit NativeRemoteFileManagerServiceTest(
        const Testing::TestHttpsServer::Options& server = Testing::TestHttpsServer::Options::ClosingAfterEachAnswer())
        : Testing::ServedFolder(server) {}

    // The cache directory is set and the server started before the service is made. Tests that
    // need another cache directory build a service of their own.
    void SetUp() override {
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        system_info_->SetCacheDir(Dir().Path());
        service_ = CreateNativeRemoteFileManagerService(network_, CreateNativeFileSystemService(), system_info_);
        ASSERT_NE(nullptr, service_);
    }

    // The service can be null here when SetUp stopped early, since TearDown runs even after a
    // fatal failure in SetUp.
    void TearDown() override {
        if (service_) {
            service_->Dispose(std::chrono::milliseconds(5000));
        }
    }

    // Only names the folder and does not create it, so a test can also check that the service
    // never made it.
    std::string Root() const { return Dir().File("qlxdownloadcache"); }
    std::string Folder(const std::string& name) const { return Root() + "/" + name; }

    // The cached file's path for `url` in `folder` with the given name suffix.
    std::string CopyPath(const std::string& folder, const std::string& url, const std::string& suffix) const {
        // A copy is named by digest, dot, time, underscore and the ETag in hex. The suffix
        // ".1445412480_" thus means kDate1 and no ETag, and an unpacked folder adds "_dir" to
        // that.
        return Folder(folder) + "/" + Service::GetDigestForUrl(url) + suffix;
    }

    // Downloads `path` once with `reply` and returns the result.
    Service::FileResult Download(const std::string& folder, const std::string& path, const Reply& reply) {
        // Setting the reply again for the same path replaces the earlier one, so two calls in a
        // row can play a first 200 and then a 304.
        Server().SetReply(path, reply);
        return service_->GetFileSync(folder, Server().Url(path));
    }

    static std::string Message(const Service::FileResult& result) {
        // A result that holds a file gives "a file", so a check that expects an error fails with
        // readable text and does not ask a good result for its error.
        return result.HasError() ? result.Error().GetCode() + " " + result.Error().GetMessage() : "a file";
    }

    // The order of these members matters: network_ is initialised from system_info_, and members
    // are built in the order of their declaration. They are destroyed in reverse, so service_
    // gives up its reference first.
    std::shared_ptr<Testing::FakeSystemInfoService> system_info_ = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<NetworkServiceInterface> network_ = CreateNativeNetworkService(system_info_);
    std::shared_ptr<RemoteFileManagerServiceInterface> service_;
};

TEST_F(NativeRemoteFileManagerServiceTest, StoresAFreshCopyAndSendsItsValidatorsBack) {
    const std::string url = Server().Url("/config.json");
    auto first = Download("config", "/config.json", Fresh("{\"a\":1}", kDate1, kEtag1));
    ASSERT_TRUE(first.HasValue()) << Message(first);
    // The suffix holds kDate1 in Unix seconds, then kEtag1 byte by byte in hex: 22 is the quote,
    // 33 33 61 the characters 33a, and so on to the closing quote.
    const std::string path = CopyPath("config", url, ".1445412480_22333361363464663522");
    EXPECT_EQ(path, first.Value()->ToUri());
    EXPECT_EQ("{\"a\":1}", first.Value()->ReadJsonStringFromFile());
    // The copy and both folders are open to their owner only. The root is checked as well as the
    // inner folder, since both are made by this first download.
    EXPECT_EQ(0600u, RemoteFileTestMode(path));
    EXPECT_EQ(0700u, RemoteFileTestMode(Root()));
    EXPECT_EQ(0700u, RemoteFileTestMode(Folder("config")));

    // Not modified: the same copy, asked for with both validators as received.
    auto second = Download("config", "/config.json", Reply{304, {}, ""});
    // The 304 has no body, so the content below can only come from the stored file.
    ASSERT_TRUE(second.HasValue()) << Message(second);
    EXPECT_EQ(path, second.Value()->ToUri());
    EXPECT_EQ("{\"a\":1}", second.Value()->ReadJsonStringFromFile());

    const auto requests = Server().Requests();
    ASSERT_EQ(2u, requests.size());
    // Nothing was cached at the first request, so it must be unconditional; a 304 in answer to it
    // would leave the service with no file to return.
    EXPECT_FALSE(requests[0].HasHeader("If-Modified-Since"));
    EXPECT_FALSE(requests[0].HasHeader("If-None-Match"));
    EXPECT_EQ(kDate1, requests[1].Header("If-Modified-Since"));
    EXPECT_EQ(kEtag1, requests[1].Header("If-None-Match"));
    EXPECT_EQ("GET", requests[1].method);
}

TEST_F(NativeRemoteFileManagerServiceTest, ACopyWithoutValidatorsAsksSince1970) {
    Testing::ScopedLogCapture log;
    const std::string url = Server().Url("/plain");
    auto first = Download("config", "/plain", Fresh("plain", "", ""));
    ASSERT_TRUE(first.HasValue()) << Message(first);
    // Without a Last-Modified the time in the name is 0, and without an ETag nothing follows the
    // underscore.
    EXPECT_EQ(CopyPath("config", url, ".0_"), first.Value()->ToUri());
    EXPECT_TRUE(log.Has({"debug", Service::LOG_TAG, "Server did not return Last-Modified for " + url}));
    EXPECT_TRUE(log.Has({"debug", Service::LOG_TAG, "Server did not return ETag for " + url}));

    Download("config", "/plain", Reply{304, {}, ""});
    const auto requests = Server().Requests();
    ASSERT_EQ(2u, requests.size());
    // The stored time 0 is sent as a real date, the start of Unix time, while the missing ETag
    // sends no header at all.
    EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 GMT", requests[1].Header("If-Modified-Since"));
    EXPECT_FALSE(requests[1].HasHeader("If-None-Match"));
}

// Errors fall into two groups once a copy exists: 304, 416, 500 and 503 hand out the copy, while
// 404 is reported as an error although the copy stays on disk. Without a copy each status here is
// an error whose message is the status number.
TEST_F(NativeRemoteFileManagerServiceTest, AnswersOtherThanAFreshCopyKeepTheCache) {
    const struct {
        int status;
        bool withCopy;
        const char* result;  // "copy" or the error message
    } cases[] = {
        {304, true, "copy"},  {304, false, "304"},
        {404, true, "404"},   {404, false, "404"},
        {500, true, "copy"},  {500, false, "500"},
        {416, true, "copy"},  {416, false, "416"},
        {503, true, "copy"},  {302, false, "302"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.withCopy ? " with a copy" : " without a copy"));
        // Each row has a folder and a path of its own, so no row can find the copy of another. The
        // number is raised only on the next line, which gives "row3" and "/file3" the same one.
        const std::string folder = "row" + std::to_string(row);
        const std::string path = "/file" + std::to_string(row++);
        // Stays empty in the rows without a copy, where the comparison at the end then demands
        // that nothing was stored.
        std::vector<std::string> before;
        if (c.withCopy) {
            ASSERT_TRUE(Download(folder, path, Fresh("good", kDate1, kEtag1)).HasValue());
            before = NamesIn(Folder(folder));
        }
        // The date and ETag differ from those of the stored copy, so an error page that was stored
        // by mistake would appear under a new name.
        Reply answer{c.status, {{"Last-Modified", kDate2}, {"ETag", kEtag2}}, "error page"};
        if (c.status == 302) {
            answer.headers.clear();  // a redirect without a target
        }
        if (c.status == 304) {
            answer.body.clear();  // a 304 carries no body
        }
        auto result = Download(folder, path, answer);
        if (std::string(c.result) == "copy") {
            ASSERT_TRUE(result.HasValue()) << Message(result);
            EXPECT_EQ("good", result.Value()->ReadJsonStringFromFile());
        } else {
            ASSERT_TRUE(result.HasError());
            EXPECT_EQ("remotefilemanager.request_failed", result.Error().GetCode());
            EXPECT_EQ(c.result, result.Error().GetMessage());
        }
        // The cache is as it was: the good copy stays, no error page is stored.
        EXPECT_EQ(before, NamesIn(Folder(folder)));
        if (c.withCopy) {
            // The names alone would not show a copy that was overwritten in place, so its content
            // is read as well.
            EXPECT_EQ("good", RemoteFileTestRead(Folder(folder) + "/" + before.at(0)));
        }
    }
}

TEST_F(NativeRemoteFileManagerServiceTest, ANewCopyReplacesEveryOlderOneOfItsUrl) {
    const std::string url = Server().Url("/rules.zip");
    const std::string other = Server().Url("/other.zip");
    // A neighbour in the same folder: replacing the copies of one URL must leave the copy of
    // another alone.
    ASSERT_TRUE(Download("configRules", "/other.zip", Fresh("other", kDate1, "")).HasValue());
    auto first = Download("configRules", "/rules.zip", Fresh("v1", kDate1, kEtag1));
    ASSERT_TRUE(first.HasValue()) << Message(first);
    const std::string oldPath = first.Value()->ToUri();

    // What the rules download and a crash leave behind: an unpacked folder
    // holding a tree and a link to a folder outside the cache, and a temporary
    // file of an interrupted write.
    const std::string outside = Dir().File("outside");
    fs::create_directory(outside);
    RemoteFileTestWrite(outside + "/keep.txt", "outside");
    fs::create_directories(oldPath + "_dir/sub/deeper");
    RemoteFileTestWrite(oldPath + "_dir/sub/deeper/rules.json", "{}");
    // The removal has to delete the link itself and not follow it; keep.txt, checked further down,
    // would be lost otherwise.
    fs::create_directory_symlink(outside, oldPath + "_dir/link");
    const std::string digest = Service::GetDigestForUrl(url);
    // The temporary name begins with a dot and then the same digest, so only the dot keeps it from
    // looking like a copy of this URL.
    const std::string temporary = "." + digest + ".0_.AbCdEf";
    RemoteFileTestWrite(Folder("configRules") + "/" + temporary, "partial");

    auto second = Download("configRules", "/rules.zip", Fresh("v2", kDate2, kEtag2));
    ASSERT_TRUE(second.HasValue()) << Message(second);
    // Both parts of the name changed: 1445500800 is kDate2, and 22763222 is kEtag2 with its
    // quotes.
    EXPECT_EQ(CopyPath("configRules", url, ".1445500800_22763222"), second.Value()->ToUri());
    EXPECT_EQ("v2", second.Value()->ReadJsonStringFromFile());
    // One name for each URL. The old copy is gone together with its "_dir" folder, although that
    // folder was not empty.
    const std::vector<std::string> expected = {
        Service::GetDigestForUrl(url) + ".1445500800_22763222", Service::GetDigestForUrl(other) + ".1445412480_"};
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    // The temporary file was ignored by the look-up and is still there.
    std::vector<std::string> withTemporary = sortedExpected;
    withTemporary.push_back(temporary);
    std::sort(withTemporary.begin(), withTemporary.end());
    EXPECT_EQ(withTemporary, NamesIn(Folder("configRules")));
    EXPECT_EQ("outside", RemoteFileTestRead(outside + "/keep.txt"));
    // The clean-up takes the temporary file.
    service_->DeleteCachedDataNotInList("configRules", {url, other});
    // Both URLs are on the list, so their copies stay, yet the temporary file goes although its
    // digest belongs to a listed URL.
    EXPECT_EQ(sortedExpected, NamesIn(Folder("configRules")));

    // The same validators again: the copy is rewritten in place.
    auto third = Download("configRules", "/rules.zip", Fresh("v2 again", kDate2, kEtag2));
    ASSERT_TRUE(third.HasValue());
    // The unchanged list shows that equal validators give an equal name, so the rewrite leaves
    // neither a second copy nor a temporary file.
    EXPECT_EQ(sortedExpected, NamesIn(Folder("configRules")));
    EXPECT_EQ("v2 again", third.Value()->ReadJsonStringFromFile());
}

TEST_F(NativeRemoteFileManagerServiceTest, AnUnpackedFolderWithoutEtagSendsNoIfNoneMatch) {
    const std::string url = Server().Url("/bundle.zip");
    // No download comes first: the folder's name is the only source of the date sent below, which
    // shows that the validators are read back from the name. The two underscores are the one after
    // the time, with no ETag behind it, and the one of "_dir".
    fs::create_directories(CopyPath("configRules", url, ".1445412480__dir"));
    auto result = Download("configRules", "/bundle.zip", Reply{304, {}, ""});
    ASSERT_TRUE(result.HasValue()) << Message(result);
    // The 304 hands out the unpacked folder itself as the cached copy, since there is no file
    // beside it.
    EXPECT_EQ(CopyPath("configRules", url, ".1445412480__dir"), result.Value()->ToUri());
    const auto requests = Server().Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(kDate1, requests[0].Header("If-Modified-Since"));
    EXPECT_FALSE(requests[0].HasHeader("If-None-Match"));
}

TEST_F(NativeRemoteFileManagerServiceTest, ALongEtagIsLeftOutOfTheName) {
    const std::string url = Server().Url("/long");
    // 298 letters and two quotes are 300 characters, or 600 hex digits. That is more than the 255
    // bytes that common Linux file systems allow for one name.
    const std::string etag = "\"" + std::string(298, 'x') + "\"";
    auto first = Download("config", "/long", Fresh("long", kDate1, etag));
    ASSERT_TRUE(first.HasValue()) << Message(first);
    EXPECT_EQ(CopyPath("config", url, ".1445412480_"), first.Value()->ToUri());
    EXPECT_EQ("long", first.Value()->ReadJsonStringFromFile());

    // The name kept only the date, so the next request is still conditional, just without the
    // ETag.
    Download("config", "/long", Reply{304, {}, ""});
    const auto requests = Server().Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(kDate1, requests[1].Header("If-Modified-Since"));
    EXPECT_FALSE(requests[1].HasHeader("If-None-Match"));
}

TEST_F(NativeRemoteFileManagerServiceTest, RefusesWhatIsNoHttpsUrlWithoutARequest) {
    // The last address has a host and port that do exist and fails on its scheme alone, so the
    // count of 0 requests is not owed to an unreachable server.
    for (const std::string& url :
         {std::string("ftp://127.0.0.1/config.json"), std::string("not a url"), std::string(""),
          "http://127.0.0.1:" + std::to_string(Server().Port()) + "/x"}) {
        SCOPED_TRACE(url);
        auto result = service_->GetFileSync("config", url);
        ASSERT_TRUE(result.HasError());
        EXPECT_EQ("std.logic_error.invalid_argument", result.Error().GetCode());
        EXPECT_EQ("Invalid url", result.Error().GetMessage());
    }
    EXPECT_EQ(0u, Server().RequestCount());
    // The URL is checked before the cache is touched, so a refused call does not even create the
    // root folder.
    EXPECT_FALSE(fs::exists(Root()));
}

TEST_F(NativeRemoteFileManagerServiceTest, WithoutAnAnswerTheCacheStaysAsItWas) {
    const std::string url = Server().Url("/config.json");
    ASSERT_TRUE(Download("config", "/config.json", Fresh("kept", kDate1, kEtag1)).HasValue());
    const auto before = NamesIn(Folder("config"));
    Server().Stop();
    // No answer at all is handled unlike a 500: it is an error even though a copy exists. A caller
    // that wants the old copy asks for it with GetFileFromCache, as below.
    auto result = service_->GetFileSync("config", url);
    ASSERT_TRUE(result.HasError());
    EXPECT_EQ("std.logic_error.invalid_argument", result.Error().GetCode());
    EXPECT_EQ("Invalid connection interface", result.Error().GetMessage());
    EXPECT_EQ(before, NamesIn(Folder("config")));
    auto cached = service_->GetFileFromCache("config", url, true);
    ASSERT_TRUE(cached.HasValue());
    EXPECT_EQ("kept", cached.Value()->ReadJsonStringFromFile());
}

// The generated body of the test server: 'a' to 'z' over and over.
std::string GeneratedText(size_t size) {
    std::string text(size, 'a');
    for (size_t i = 0; i < size; ++i) {
        // Position 26 is 'a' again, so a text of 1000 characters ends in 'l' (999 % 26 is 11).
        // Lost or shifted blocks therefore show up in a comparison.
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST_F(NativeRemoteFileManagerServiceTest, ABodyPastItsFoldersCapLeavesTheCachedCopyAlone) {
    // The two caps lie far apart so that a body of 2000 bytes tells which one was used: it is past
    // the configuration cap and under the other.
    PlatformSettings::SetMaxConfigurationFileBytes(1000);
    PlatformSettings::SetMaxRemoteFileBytes(4000);
    struct Case {
        const char* name;
        const char* folder;
        uint64_t size;
        // A chunked reply declares no length up front, so there the cap has to be kept by counting
        // the bytes as they arrive.
        bool chunked;
        bool stored;
    };
    const Case cases[] = {
        // Configuration files have a cap of their own.
        {"config at its cap", "config", 1000, false, true},
        {"config past its cap", "config", 1001, false, false},
        {"config past its cap, chunked", "config", 1001, true, false},
        // Every other folder (rules bundles) has the remote files' cap.
        {"rules over the config cap", "configRules", 2000, true, true},
        {"rules at their cap", "configRules", 4000, true, true},
        {"rules past their cap", "configRules", 4001, false, false},
        {"rules past their cap, chunked", "configRules", 4001, true, false},
        {"rules far past their cap", "configRules", uint64_t{1} << 30, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/file" + std::to_string(index++);
        auto old = Download(c.folder, path, Fresh("old", kDate1, kEtag1));
        ASSERT_TRUE(old.HasValue()) << Message(old);
        // Rows share their folder and only the path is new, so this list also holds the copies of
        // earlier rows, and the comparison below covers those too.
        const std::vector<std::string> before = NamesIn(Folder(c.folder));

        // The body is left empty because the server generates it from the two fields below. The
        // newer date and ETag would give the new copy a name of its own.
        Reply reply = Fresh("", kDate2, kEtag2);
        reply.generated_body_bytes = c.size;
        reply.generated_body_chunked = c.chunked;
        auto result = Download(c.folder, path, reply);
        if (c.stored) {
            ASSERT_TRUE(result.HasValue()) << Message(result);
            EXPECT_NE(result.Value()->ToUri(), old.Value()->ToUri());
            EXPECT_EQ(RemoteFileTestRead(result.Value()->ToUri()), GeneratedText(static_cast<size_t>(c.size)));
            // Storing the new copy also removes the old one, which has a different name because
            // its validators differ.
            EXPECT_FALSE(fs::exists(old.Value()->ToUri()));
            continue;
        }
        // A body past the cap looks to the caller like no answer at all: the same code and message
        // as with a stopped server.
        EXPECT_EQ(Message(result), "std.logic_error.invalid_argument Invalid connection interface");
        // The old copy stays whole, and nothing of the new one is left.
        EXPECT_EQ(NamesIn(Folder(c.folder)), before);
        EXPECT_EQ(RemoteFileTestRead(old.Value()->ToUri()), "old");
    }
}

TEST_F(NativeRemoteFileManagerServiceTest, ADownloadLargerThanAReplyIsWrittenWhole) {
    // Past the 1 MiB of a reply held in memory, under the remote files' cap.
    Reply reply = Fresh("", kDate1, kEtag1);
    // 3 << 20 is 3145728 bytes, three times the 1 MiB at which a reply's body is capped by
    // default. A download that went through the ordinary reply path would fail here.
    reply.generated_body_bytes = 3 << 20;
    reply.generated_body_chunked = true;
    auto result = Download("configRules", "/rules.zip", reply);
    ASSERT_TRUE(result.HasValue()) << Message(result);
    EXPECT_EQ(RemoteFileTestRead(result.Value()->ToUri()), GeneratedText(3 << 20));
    EXPECT_EQ(0600u, RemoteFileTestMode(result.Value()->ToUri()));
    // The list includes names with a dot, so a count of 1 also shows that no temporary file stayed
    // behind.
    EXPECT_EQ(NamesIn(Folder("configRules")).size(), 1u);
}

TEST_F(NativeRemoteFileManagerServiceTest, LooksUpTheCacheWithoutTheNetwork) {
    const std::string url = Server().Url("/config.json");
    // The query is part of what the digest is made from, so this URL has a copy of its own beside
    // that of the plain path.
    const std::string query = Server().Url("/config.json?v=2");
    // A temporary file of an interrupted write is never taken for a copy.
    fs::create_directories(Folder("config"));
    RemoteFileTestWrite(Folder("config") + "/." + Service::GetDigestForUrl(url) + ".0_.AbCdEf", "partial");
    // The look-up is tried with both values of its last argument, and the outcome has to be the
    // same for each.
    for (const bool flag : {true, false}) {
        auto missing = service_->GetFileFromCache("config", url, flag);
        ASSERT_TRUE(missing.HasError());
        EXPECT_EQ("remotefilemanager.cache_failed", missing.Error().GetCode());
        EXPECT_EQ("URL not cached", missing.Error().GetMessage());
    }
    ASSERT_TRUE(Download("config", "/config.json", Fresh("plain", kDate1, "")).HasValue());
    // The server picks its reply by the path without the query, so this one also answers the
    // request for "?v=2". The plain URL's copy was stored before the change.
    Server().SetReply("/config.json", Fresh("query", kDate2, ""));
    ASSERT_TRUE(service_->GetFileSync("config", query).HasValue());
    EXPECT_EQ(3u, NamesIn(Folder("config")).size());  // the two copies and the temporary file
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        auto cached = service_->GetFileFromCache("config", url, flag);
        ASSERT_TRUE(cached.HasValue());
        EXPECT_EQ(CopyPath("config", url, ".1445412480_"), cached.Value()->ToUri());
        EXPECT_EQ("query", service_->GetFileFromCache("config", query, flag).Value()->ReadJsonStringFromFile());
    }
    // Only the two downloads reached the server; the look-ups, found or not, asked it nothing.
    EXPECT_EQ(2u, Server().RequestCount());
}

TEST_F(NativeRemoteFileManagerServiceTest, AnEmptyFolderNameStoresInTheRoot) {
    const std::string url = Server().Url("/root.json");
    auto result = Download("", "/root.json", Fresh("root", kDate1, ""));
    ASSERT_TRUE(result.HasValue()) << Message(result);
    // The path is put together by hand because CopyPath would add a slash for the empty folder
    // name and no longer match.
    EXPECT_EQ(Root() + "/" + Service::GetDigestForUrl(url) + ".1445412480_", result.Value()->ToUri());
    EXPECT_TRUE(service_->GetFileFromCache("", url, false).HasValue());
}

TEST_F(NativeRemoteFileManagerServiceTest, CleanUpKeepsOnlyTheListedUrls) {
    const std::string a = Server().Url("/a");
    const std::string b = Server().Url("/b");
    ASSERT_TRUE(Download("config", "/a", Fresh("a", kDate1, kEtag1)).HasValue());
    ASSERT_TRUE(Download("config", "/b", Fresh("b", kDate1, "")).HasValue());
    // The same URL is also stored in a second folder, which shows that a clean-up is bound to the
    // folder it is given.
    ASSERT_TRUE(Download("other", "/a", Fresh("a", kDate1, "")).HasValue());
    const std::string aName = Service::GetDigestForUrl(a) + ".1445412480_22333361363464663522";
    const std::string bName = Service::GetDigestForUrl(b) + ".1445412480_";
    // The folder is left on disk in several states: an unlisted copy with a filled tree, a listed
    // copy with an empty folder, and a temporary file that bears the listed URL's digest.
    fs::create_directories(Folder("config") + "/" + bName + "_dir/sub");
    RemoteFileTestWrite(Folder("config") + "/" + bName + "_dir/sub/rules.json", "{}");
    fs::create_directories(Folder("config") + "/" + aName + "_dir");
    RemoteFileTestWrite(Folder("config") + "/." + Service::GetDigestForUrl(a) + ".0_.XyZ123", "partial");

    service_->DeleteCachedDataNotInList("config", {a});
    // A listed URL keeps both its file and its unpacked folder. Its temporary file is removed all
    // the same, as is everything that belongs to the unlisted URL.
    EXPECT_EQ((std::vector<std::string>{aName, aName + "_dir"}), NamesIn(Folder("config")));

    // An empty list means that no URL is to be kept, so it empties the folder; it does not mean
    // that there is nothing to do.
    service_->DeleteCachedDataNotInList("config", {});
    EXPECT_TRUE(NamesIn(Folder("config")).empty());
    // Other folders are untouched.
    EXPECT_EQ(1u, NamesIn(Folder("other")).size());

    // Nothing there: only a trace line.
    Testing::ScopedLogCapture log;
    service_->DeleteCachedDataNotInList("missing", {});
    EXPECT_TRUE(log.Has({"debug", Service::LOG_TAG, "Nothing to be removed in cache folder " + Root()}));
}

TEST_F(NativeRemoteFileManagerServiceTest, CleanUpOfTheRootKeepsTheOtherFolders) {
    ASSERT_TRUE(Download("", "/root", Fresh("root", kDate1, "")).HasValue());
    ASSERT_TRUE(Download("config", "/config", Fresh("config", kDate1, "")).HasValue());
    // The root holds copies and folders side by side. Only the copy is removed, since "config" is
    // no copy's name, and the files inside it are not visited either.
    service_->DeleteCachedDataNotInList("", {});
    EXPECT_EQ(std::vector<std::string>{"config"}, NamesIn(Root()));
    EXPECT_EQ(1u, NamesIn(Folder("config")).size());
}

// A folder that cannot be made is named, with the reason, in one error line
// however often downloads try it; the body that could not be stored adds
// nothing above the debug level. Both cases hold as root too.
TEST_F(NativeRemoteFileManagerServiceTest, AFolderThatCannotBeMadeIsNamedOnceAndCachesNothing) {
    // Both ways of breaking the cache put a regular file where a directory is needed. Taking away
    // permissions would not do when the tests run as root, which is not bound by them.
    const struct {
        const char* name;
        // Breaks the cache under `cache` and returns the line expected.
        std::function<std::string(const std::string& cache)> break_cache;
    } cases[] = {
        {"a file in place of the folder",
         [](const std::string& cache) {
             fs::create_directories(cache + "/qlxdownloadcache");
             // The root exists here, so the failure comes only at the inner folder, whose name is
             // already taken by a file.
             RemoteFileTestWrite(cache + "/qlxdownloadcache/config", "a file in the way");
             return "Unable to create directory " + cache + "/qlxdownloadcache/config, it's a file!";
         }},
        {"a cache directory under a regular file",
         [](const std::string& cache) {
             // Here the cache directory itself is the regular file, so making the root below it
             // already fails, with the system's reason in brackets.
             RemoteFileTestWrite(cache, "a file in the way");
             return "Unable to create directory " + cache + "/qlxdownloadcache (Not a directory)";
         }},
    };
    Server().SetReply("/config.json", Fresh("new", kDate1, ""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cache = Dir().File(c.name);
        const std::string expected = c.break_cache(cache);
        // Each case has its own service and cache directory, so an error line already written in
        // one case cannot silence the line expected in the next.
        auto systemInfo = std::make_shared<Testing::FakeSystemInfoService>();
        systemInfo->SetCacheDir(cache);
        auto service = CreateNativeRemoteFileManagerService(network_, CreateNativeFileSystemService(), systemInfo);
        Testing::ScopedLogCapture log;
        const size_t requests = Server().Requests().size();
        // Three attempts against one service: the caller gets the error each time, while the log
        // may show it only once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto result = service->GetFileSync("config", Server().Url("/config.json"));
            ASSERT_TRUE(result.HasError());
            EXPECT_EQ("remotefilemanager.cache_failed", result.Error().GetCode());
            EXPECT_EQ("URL not cached", result.Error().GetMessage());
        }
        // The fixture disposes only service_, so this one is ended here, before the log is read,
        // to have late lines counted as well.
        service->Dispose(std::chrono::milliseconds(5000));
        std::vector<std::string> shown;
        for (const auto& line : log.Lines()) {
            if (line.level != "debug") {
                // Tag and message are joined without a space, and the expected line below is put
                // together in the same way.
                shown.push_back(line.level + " " + line.tag + line.message);
            }
        }
        EXPECT_EQ(std::vector<std::string>{"error " + std::string(Service::LOG_TAG) + expected}, shown);
        // Each attempt still asks the server; a folder that could not be made does not stop later
        // downloads from being tried.
        EXPECT_EQ(requests + 3, Server().Requests().size());
    }
}

TEST_F(NativeRemoteFileManagerServiceTest, RefusesMissingServicesInOrder) {
    Testing::ScopedLogCapture log;
    auto fileSystem = CreateNativeFileSystemService();
    // The creating function answers a missing service with null, while the constructor, tested
    // below, throws.
    EXPECT_EQ(nullptr, CreateNativeRemoteFileManagerService(nullptr, fileSystem, system_info_));
    const struct {
        std::shared_ptr<NetworkServiceInterface> network;
        std::shared_ptr<FileSystemServiceInterface> fileSystem;
        std::shared_ptr<SystemInfoServiceInterface> systemInfo;
        const char* message;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Network Service"},
        {network_, nullptr, nullptr, "SystemInfo Service"},
        {network_, nullptr, system_info_, "FileSystem Service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The rows fix the order of the checks. With both others missing the error names the
        // SystemInfo Service, and the FileSystem Service is named only once the other two are
        // there.
        const SdkError error = Testing::ThrownSdkError(
            [&] { NativeRemoteFileManagerService service(c.network, c.fileSystem, c.systemInfo); });
        EXPECT_EQ("platform_services.missing_service", error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
    }
}

TEST(NativeRemoteFileTest, ReadsItsTextOnceAndOnlyUtf8) {
    Testing::TempDir dir;
    RemoteFileTestWrite(dir.File("copy"), "{\"v\":1}");
    NativeRemoteFile file(dir.File("copy"));
    EXPECT_EQ(dir.File("copy"), file.ToUri());
    EXPECT_EQ("{\"v\":1}", file.ReadJsonStringFromFile());
    RemoteFileTestWrite(dir.File("copy"), "{\"v\":2}");
    // The file now says 2, but the object keeps the text of its first read, so a later change on
    // disk does not reach a caller that already holds it.
    EXPECT_EQ("{\"v\":1}", file.ReadJsonStringFromFile());

    // The byte 0xE9 is an accented e in Latin-1. In UTF-8 it would begin a sequence of three
    // bytes, so alone at the end it is invalid and the whole text is refused.
    RemoteFileTestWrite(dir.File("latin1"), "caf\xE9");
    EXPECT_EQ("", NativeRemoteFile(dir.File("latin1")).ReadJsonStringFromFile());
    EXPECT_EQ("", NativeRemoteFile(dir.File("missing")).ReadJsonStringFromFile());
    // A directory, such as an unpacked copy, gives an empty text like a missing file does, and no
    // exception.
    EXPECT_EQ("", NativeRemoteFile(dir.Path()).ReadJsonStringFromFile());
}

TEST(NativeRemoteFileManagerWithoutCacheDirectoryTest, CachesNothing) {
    auto systemInfo = std::make_shared<Testing::FakeSystemInfoService>();
    systemInfo->SetCacheDir("");
    // A network that answers every request with a fresh copy.
    class FreshNetwork : public Testing::FakeNetworkService {
    public:
        // Ignores its arguments and answers 200, so the failure expected below can only come from
        // the cache and not from the network.
        std::shared_ptr<HttpConnectionInterface> ConnectUrl(const std::string&, HttpCommandType, const std::string&,
                                                            const std::map<std::string, std::string>&, int32_t,
                                                            int32_t) override {
            return std::make_shared<Testing::FakeHttpConnection>(200, "body");
        }
    };
    auto service = CreateNativeRemoteFileManagerService(std::make_shared<FreshNetwork>(),
                                                        CreateNativeFileSystemService(), systemInfo);
    ASSERT_NE(nullptr, service);
    auto result = service->GetFileSync("config", "https://127.0.0.1/config.json");
    ASSERT_TRUE(result.HasError());
    EXPECT_EQ("URL not cached", result.Error().GetMessage());
    // Joining an empty cache directory with the folder's name would give this path at the top of
    // the file system, so nothing may be created there.
    EXPECT_FALSE(fs::exists("/qlxdownloadcache"));
    service->Dispose(std::chrono::milliseconds(1000));
}

// Keeps connections open between answers, unlike the fixture's default, but for one idle second
// only, so the test does not wait long for each close.
Testing::TestHttpsServer::Options ClosingIdleConnectionsAfterASecond() {
    Testing::TestHttpsServer::Options options;
    options.keep_alive_timeout = std::chrono::seconds(1);
    return options;
}

// The network service keeps each channel's connections from request to
// request, for its own requests and the remote file manager's downloads
// alike, and servers close a kept-alive connection once it has been idle past
// their keep-alive time-out.
class IdleClosedConnectionTest : public NativeRemoteFileManagerServiceTest {
protected:
    IdleClosedConnectionTest() : NativeRemoteFileManagerServiceTest(ClosingIdleConnectionsAfterASecond()) {}
};

// Every request after the first finds the connection it would reuse closed by
// the server while idle (curl cannot tell, since the server's TLS close_notify
// waits unread on it) and is sent again on a new connection. That costs no
// request however often it happens: curl 7.88 gave up on the 6th such retry
// over a handle's life, so the 7th request here was lost.
TEST_F(IdleClosedConnectionTest, AConnectionTheServerClosedWhileIdleCostsNoRequest) {
    Server().SetReply("/hit", {200, {}, "hit"});
    Server().SetReply("/sync", {200, {}, "sync"});
    Server().SetReply("/rules.zip", Fresh("rules", kDate1, ""));
    struct Kind {
        const char* name;
        // Sends one request and returns whether the right answer came back, so the loop can treat
        // the three kinds alike.
        std::function<bool()> send;
    };
    // All on this thread, so all on one channel of the network service.
    const Kind kinds[] = {
        {"a POST",
         [&] {
             const auto answer =
                 network_->ConnectUrl(Server().Url("/hit"), HttpCommandType::POST, "n=1", {}, 5, 5);
             return answer != nullptr && answer->GetResponse() == "hit";
         }},
        {"a GET",
         [&] {
             const auto answer = network_->ConnectUrl(Server().Url("/sync"), HttpCommandType::GET, "", {}, 5, 5);
             return answer != nullptr && answer->GetResponse() == "sync";
         }},
        // A copy already cached is asked for again; the server's 200 replaces it.
        {"a download", [&] { return !service_->GetFileSync("rules", Server().Url("/rules.zip")).HasError(); }},
    };
    // Seven requests leave six idle gaps between them, each of which ends in a connection closed
    // by the server.
    constexpr size_t kRequests = 7;
    for (size_t i = 0; i < kRequests; ++i) {
        // The kinds take turns: POST, GET, download, then again, with a POST as the seventh. Each
        // kind thus meets a connection last used by another one.
        const Kind& kind = kinds[i % 3];
        SCOPED_TRACE(std::string("request ") + std::to_string(i + 1) + ": " + kind.name);
        EXPECT_TRUE(kind.send());
        // Every request ends up on a new connection, so after request i + 1 that many must have
        // been closed. The wait makes sure the close has happened before the next send; after the
        // last request nothing follows that would need it.
        if (i + 1 < kRequests) {
            // The server closes the idle connection before the next request.
            ASSERT_TRUE(Server().WaitForClosedConnections(i + 1));
        }
    }
    // Each arrived once.
    EXPECT_EQ(Server().RequestCount(), kRequests);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
