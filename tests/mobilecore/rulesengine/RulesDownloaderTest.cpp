/*
 * Runs real downloads of rules bundles from a local HTTPS server and checks the three places where
 * an outcome shows: the callback's arguments, the cache folder on disk and the log. A test sets
 * the server's reply, starts a download, then often changes the reply or stops the server and
 * downloads again, with the cache folder carrying the result of the first round into the second.
 * The last tests check construction with missing services and the unpacking step by itself. Three
 * outcomes must be kept apart: a callback with a folder, a callback with an empty folder, and no
 * callback at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/RulesBundleFixture.h"
#include "mobilecore/rulesengine/RulesDownloader.h"
#include "mobilecore/rulesengine/ZipBundleHandler.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;
using Testing::ZipDescriptor;
using Testing::ZipWriter;

const char* const kRules = R"({"rules":[]})";

class RulesDownloaderTest : public Testing::RulesBundleFixture {
protected:
    struct Call {
        std::string directory;
        std::string url;
        bool unchanged = false;
    };

    // Runs one download of `url` and returns what the callback received.
    std::vector<Call> Download(const std::string& url) {
        std::vector<Call> calls;
        RulesDownloader downloader(services_, kRulesFolder,
                                   [&calls](const std::string& directory, const std::string& called_url, bool unchanged) {
                                       calls.push_back(Call{directory, called_url, unchanged});
                                   });
        downloader.StartDownload(url);
        return calls;
    }

    // Downloads `url` once and expects its bundle unpacked; returns the folder.
    std::string DownloadUnpacked(const std::string& url) {
        const auto calls = Download(url);
        EXPECT_EQ(1u, calls.size());
        // The count is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value. Execution goes on after a failure, so the empty list has to be caught
        // here before indexing.
        return calls.empty() ? std::string() : calls[0].directory;
    }

    // Whether a warning line beginning with `prefix` was logged by the downloader.
    bool HasWarningStartingWith(const std::string& prefix) const {
        for (const Line& line : log_.Lines()) {
            if (line.level == "warning" && line.tag == RulesDownloader::LOG_TAG &&
                line.message.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    // Binary mode keeps the bytes as they are on each platform. A file that cannot be opened gives
    // an empty text, which differs from the non-empty contents the tests expect.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Built with the test object, before SetUp runs, so the capture also holds lines logged while
    // the services are being created. Tests that look at one step clear it first.
    Testing::ScopedLogCapture log_;
};

TEST_F(RulesDownloaderTest, NotFoundGivesNoFolderAndAWarningNamingTheUrl) {
    // No reply is set for this path. The callback still comes, with an empty folder, so the
    // receiver learns that this URL gave no rules.
    const std::string url = Server().Url("/missing.zip");
    const auto calls = Download(url);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("", calls[0].directory);
    EXPECT_EQ(url, calls[0].url);
    EXPECT_TRUE(HasWarningStartingWith("Error downloading Rules from '" + url + "': "));
    EXPECT_TRUE(log_.Service().Contains("remotefilemanager.request_failed"));
    EXPECT_TRUE(CachedNamesOf(url).empty());
}

TEST_F(RulesDownloaderTest, UnpacksAFreshBundleBesideItselfThenPassesTheFolderOnUnchangedWhenNotModified) {
    const std::string url = Server().Url("/rules.zip");
    // The path can be worked out before the download because the cached name is built from the
    // URL's digest, the Last-Modified date and the ETag, and Fresh() sends the same date and
    // default ETag that BundlePath() assumes.
    const std::string bundle = BundlePath(url);
    Server().SetReply("/rules.zip", Fresh(Bundle(kRules)));

    const auto calls = Download(url);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(bundle + "_dir", calls[0].directory);
    EXPECT_EQ(url, calls[0].url);
    EXPECT_FALSE(calls[0].unchanged);
    // Once unpacked, the archive is deleted and the folder beside it takes its place as the cached
    // copy.
    EXPECT_FALSE(Exists(bundle));
    EXPECT_EQ(kRules, ReadFile(bundle + "_dir/rules.json"));
    EXPECT_TRUE(log_.Has(Line{"debug", "RulesDownloader", "Successfully downloaded Rules from '" + url + "'"}));
    EXPECT_TRUE(log_.Has(Line{"debug", "ZipBundleHandler",
                              "Attempting to extract the zip file content for " + bundle + " in " + bundle + "_dir"}));
    EXPECT_TRUE(log_.Has(Line{"debug", "ZipBundleHandler", "Zip extraction completed for file " + bundle}));

    // Not modified: the cached folder comes back as it is.
    log_.Service().Clear();
    Server().SetReply("/rules.zip", NotModified());
    const auto again = Download(url);
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(bundle + "_dir", again[0].directory);
    EXPECT_TRUE(again[0].unchanged);
    EXPECT_EQ(kRules, ReadFile(bundle + "_dir/rules.json"));
    EXPECT_FALSE(log_.Service().Contains("extract"));
    // The second request carries the ETag of the first answer, quotes included, although the
    // archive itself is gone by then: the unpacked folder is enough to ask the server whether
    // anything has changed.
    EXPECT_EQ("\"v1\"", Server().Requests().back().Header("If-None-Match"));
}

TEST_F(RulesDownloaderTest, UnpacksADirectoryEntryStoredAsStreamingWritersStoreIt) {
    ZipWriter zip;
    // AddDeflated returns the entry it has just added, so it can still be altered before Bytes()
    // is called. Here a data descriptor, the record that follows an entry's data with its checksum
    // and sizes, is asked for.
    zip.AddDeflated("assets/", "").descriptor = ZipDescriptor::WITH_SIGNATURE;
    zip.AddDeflated("rules.json", kRules);
    // Deflating nothing still takes 2 bytes. The directory entry therefore has data in the archive
    // although its unpacked size is 0, which is the very shape this test needs.
    ASSERT_EQ(2u, ZipWriter::DeflateRaw("").size());
    const std::string url = Server().Url("/streamed.zip");
    Server().SetReply("/streamed.zip", Fresh(zip.Bytes()));

    const std::string folder = DownloadUnpacked(url);
    EXPECT_EQ(BundlePath(url) + "_dir", folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/assets"));
    EXPECT_EQ(kRules, ReadFile(folder + "/rules.json"));
}

TEST_F(RulesDownloaderTest, ACorruptBundleIsDeletedAndLeavesNothingOfItsUrlInTheCache) {
    ZipWriter zip;
    // A sound entry comes first, so the failure strikes after there was something to unpack; the
    // check for leftovers below would mean less with a single bad entry.
    zip.AddStored("a.json", "{}");
    zip.AddStored("rules.json", kRules);
    std::string bytes = zip.Bytes();
    // Entries count from 0. The entry is stored, not deflated, so flipping one bit leaves its
    // length and structure intact and just the checksum no longer fits.
    bytes[zip.DataOffset(1)] ^= 0x01;  // the second entry fails its CRC check
    const std::string url = Server().Url("/corrupt.zip");
    const std::string bundle = BundlePath(url);
    Server().SetReply("/corrupt.zip", Fresh(bytes));

    EXPECT_EQ("", DownloadUnpacked(url));
    EXPECT_TRUE(log_.Has(Line{"warning", "ZipBundleHandler", "Failed to extract zip file " + bundle}));
    EXPECT_FALSE(Exists(bundle));
    // Looks for any name that begins with the URL's digest, so a partly filled folder would be
    // found as well as the archive.
    EXPECT_EQ(std::vector<std::string>{}, CachedNamesOf(url));

    // The next change finds nothing cached to hand back on a 304.
    Server().SetReply("/corrupt.zip", NotModified());
    // A 304 is of use only when a copy is cached. With none left, the download counts as failed
    // and gives an empty folder.
    EXPECT_EQ("", DownloadUnpacked(url));
    EXPECT_TRUE(HasWarningStartingWith("Error downloading Rules from '" + url + "': "));
}

TEST_F(RulesDownloaderTest, ABundleWhoseRulesFileDeclaresMoreThanTheCapIsDeletedUnpacked) {
    constexpr uint64_t kCap = 1000;
    services_->SetMaxRulesFileBytes(kCap);
    const std::string over(kCap + 1, ' ');
    // `shape` fills the archive, and `declared` is the size the warning must name. That size is
    // the one written in the archive, not the length of the data: the second case declares
    // 250,000,000 bytes over a text of a few bytes.
    const struct {
        const char* label;
        std::function<void(ZipWriter&)> shape;
        uint64_t declared;
    } cases[] = {
        {"one byte over", [&](ZipWriter& z) { z.AddDeflated("rules.json", over); }, kCap + 1},
        // A few bytes of data that declare 250 MB: never inflated to find out.
        {"declared far over its data",
         [](ZipWriter& z) { z.AddStored("rules.json", kRules).uncompressedSize = 250000000; }, 250000000},
        {"reached through another name, after other files",
         [&](ZipWriter& z) {
             z.AddStored("assets/logo.png", "png");
             // The path resolves to "rules.json", so a check that compared entry names as written
             // would miss it. The file before it shows that the check does not stop at the first
             // entry.
             z.AddDeflated("assets/../rules.json", over);
         },
         kCap + 1},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Service().Clear();
        ZipWriter zip;
        c.shape(zip);
        // Each case has its own path and so its own digest in the cache, which keeps one case from
        // being answered out of another's copy.
        const std::string path = "/over" + std::to_string(++number) + ".zip";
        const std::string url = Server().Url(path);
        Server().SetReply(path, Fresh(zip.Bytes()));

        // No callback: the rules in force stay.
        EXPECT_TRUE(Download(url).empty());
        std::vector<std::string> warnings;
        for (const Line& line : log_.Lines()) {
            if (line.level == "warning") {
                warnings.push_back(line.tag + ": " + line.message);
            }
        }
        // The whole list is compared, whatever the tag, so a second warning from another component
        // would fail the test too.
        EXPECT_EQ(std::vector<std::string>{"RulesDownloader: Rules bundle " + url +
                                           " declares a rules.json of " + std::to_string(c.declared) +
                                           " bytes, over the cap of 1000 bytes "
                                           "(max_rules_file_bytes): not unpacked, the rules in force stay"},
                  warnings);
        // The owner serves the bundle at its URL; the cache's file is a debug line.
        EXPECT_TRUE(log_.Has(
            Line{"debug", "RulesDownloader", "Rules bundle " + url + " was downloaded to " + BundlePath(url)}));
        // Nothing was written, not even in a hidden folder, and the archive is gone.
        EXPECT_EQ(std::vector<std::string>{}, CachedNames());
        EXPECT_FALSE(log_.Service().Contains("Attempting to extract"));
    }

    // At the cap the bundle is unpacked.
    ZipWriter zip;
    // Exactly 1,000 bytes against a cap of 1,000: the limit itself is allowed. The content is only
    // spaces, which also shows that unpacking does not look at whether the file is valid JSON.
    zip.AddDeflated("rules.json", std::string(kCap, ' '));
    const std::string url = Server().Url("/at.zip");
    Server().SetReply("/at.zip", Fresh(zip.Bytes()));
    EXPECT_EQ(BundlePath(url) + "_dir", DownloadUnpacked(url));
    EXPECT_EQ(std::string(kCap, ' '), ReadFile(BundlePath(url) + "_dir/rules.json"));
}

TEST_F(RulesDownloaderTest, WithoutAnAnswerTheCachedBundleIsUsed) {
    const std::string url = Server().Url("/rules.zip");
    Server().SetReply("/rules.zip", Fresh(Bundle(kRules)));
    // Fills the cache; without this first success the two fallbacks below would have nothing to
    // return.
    const std::string folder = DownloadUnpacked(url);
    ASSERT_EQ(BundlePath(url) + "_dir", folder);

    // A 500 answer hands back the cached copy.
    Server().SetReply("/rules.zip", Reply{500, {}, "down"});
    EXPECT_EQ(folder, DownloadUnpacked(url));

    // So does no answer at all.
    Server().Stop();
    log_.Service().Clear();
    const auto calls = Download(url);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(folder, calls[0].directory);
    EXPECT_EQ(url, calls[0].url);
    // A fallback is reported as unchanged, just like a 304, since the folder is the one handed out
    // before.
    EXPECT_TRUE(calls[0].unchanged);
    EXPECT_TRUE(log_.Has(Line{"debug", "RulesDownloader", "Using cached Rules for '" + url + "'"}));
    EXPECT_FALSE(HasWarningStartingWith("Error downloading Rules"));
    EXPECT_EQ(kRules, ReadFile(folder + "/rules.json"));
}

// A cancelled download (the kit's shutdown cancels the one in flight) calls
// nothing back, so the rules in force stay, and uses nothing of the cache: not
// even the copy that a download without an answer would fall back on.
TEST_F(RulesDownloaderTest, ACancelledDownloadCallsNothingBackAndLeavesTheCachedBundle) {
    const std::string url = Server().Url("/rules.zip");
    Server().SetReply("/rules.zip", Fresh(Bundle(kRules)));
    const std::string folder = DownloadUnpacked(url);
    ASSERT_EQ(BundlePath(url) + "_dir", folder);
    const auto cached = CachedNamesOf(url);
    const size_t requests = Server().RequestCount();

    auto cancellation = std::make_shared<Cancellation>();
    // Cancelled before the start, so the outcome does not depend on timing. The bundle cached
    // above makes sure that a fallback would have been possible.
    cancellation->Cancel();
    log_.Service().Clear();
    int calls = 0;
    RulesDownloader downloader(
        services_, kRulesFolder, [&calls](const std::string&, const std::string&, bool) { ++calls; }, cancellation);
    downloader.StartDownload(url);
    EXPECT_EQ(0, calls);
    // The count equals the one taken before, so the cancelled download did not even reach the
    // server.
    EXPECT_EQ(requests, Server().RequestCount());
    EXPECT_EQ(cached, CachedNamesOf(url));
    EXPECT_TRUE(log_.Has(Line{"debug", "RulesDownloader",
                              "The download of Rules from '" + url +
                                  "' was cancelled; the next start downloads them"}));
    // The empty prefix stands for any warning of the downloader: a cancellation is reported at the
    // debug level alone.
    EXPECT_FALSE(HasWarningStartingWith(""));
}

// No answer: one warning, the network service's, with curl's reason; the remote
// file manager's error (and where it was raised) only at the debug level.
TEST_F(RulesDownloaderTest, WithoutAnAnswerOrACachedBundleThereIsNoFolderAndOneWarningWithCurlsReason) {
    // With the server stopped before the first download, the connection fails and there is no
    // cached copy to fall back on.
    Server().Stop();
    const std::string url = Server().Url("/rules.zip");
    EXPECT_EQ("", DownloadUnpacked(url));
    std::vector<std::string> shown;
    for (const Line& line : log_.Lines()) {
        if (line.level != "debug") {
            shown.push_back(line.level + " " + line.tag + ": " + line.message);
        }
    }
    ASSERT_EQ(1u, shown.size()) << ::testing::PrintToString(shown);
    const std::string prefix = "warning NetworkService: Request to " + url + " failed: ";
    // rfind with position 0 tests for a prefix without searching the rest. What follows it is
    // curl's own wording, so the next line asks only that there is some.
    EXPECT_EQ(0u, shown[0].rfind(prefix, 0)) << shown[0];
    EXPECT_GT(shown[0].size(), prefix.size());
    // The remote file manager's error in its pretty form, its file by name
    // alone; no system-info service is installed here, so no stack trace.
    const std::string pretty =
        "Error downloading Rules from '" + url +
        "': Code: std.logic_error.invalid_argument\nMessage: Invalid connection interface"
        "\nFile: NativeRemoteFileManagerService.cpp:";
    const auto lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
        // After "cpp:" nothing but digits may follow, meaning a source line number. Its value is
        // left open so that edits to that source file do not break the test, while a stack trace
        // or a full path would.
        return line.level == "debug" && line.tag == "RulesDownloader" && line.message.rfind(pretty, 0) == 0 &&
               line.message.find_first_not_of("0123456789", pretty.size()) == std::string::npos;
    }));
    EXPECT_FALSE(log_.Service().Contains("Using cached Rules"));
}

TEST_F(RulesDownloaderTest, ARefusedUrlIsNamedOnceWithItsReasonAndGivesNoFolder) {
    // The reasons are compared word for word. In the third case it is the port's length that
    // counts: "9" is a single digit, below the minimum of 2.
    const struct {
        const char* url;
        const char* reason;
    } cases[] = {
        {"https://Rules.Example/refused.zip",
         "the host holds an upper-case letter; host names are written in lower case"},
        {"https://10.1.2.3/refused.zip",
         "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
         "169.254.0.0/16)"},
        {"https://127.0.0.1:9/refused.zip", "the port is not 2 to 5 digits"},
        {"https://rules.example/refused bundle.zip", "it holds white space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Line refused{"warning", RulesDownloader::LOG_TAG,
                           std::string("The rules URL \"") + c.url + "\" is refused: " + c.reason};
        // Two downloads, and so two downloader objects, must yield one warning between them. The
        // memory of refused URLs therefore outlives a single downloader, while the callback with
        // the empty folder comes both times.
        for (int i = 0; i < 2; ++i) {
            const auto calls = Download(c.url);
            ASSERT_EQ(1u, calls.size());
            EXPECT_EQ("", calls[0].directory);
        }
        int refusals = 0;
        for (const Line& line : log_.Lines()) {
            // Lines are compared as a whole, level and tag included, so the same refusal logged
            // under another tag would not be counted.
            refusals += line == refused ? 1 : 0;
        }
        EXPECT_EQ(1, refusals);
    }
}

TEST_F(RulesDownloaderTest, APlainHttpUrlSendsNothingAndIgnoresAnyCachedCopy) {
    Testing::TestHttpsServer::Options options;
    options.plain_http = true;
    // A second server, separate from the fixture's: requests that reached it are counted on
    // `plain`, and looking at Server() would prove nothing here.
    Testing::TestHttpsServer plain(options);
    plain.SetReply("/rules.zip", Fresh(Bundle(kRules)));
    plain.Start();
    const std::string url = plain.Url("/rules.zip");
    // Guards the premise: with an https URL the checks below would be testing something else.
    ASSERT_EQ(0u, url.rfind("http://", 0));
    // An unpacked copy under the URL's name, as if it had been cached.
    const std::string planted = BundlePath(url) + "_dir";
    // Nothing has been downloaded in this test, so the folders above the planted one may not exist
    // yet and are created along with it.
    std::filesystem::create_directories(planted);
    // The temporary stream is closed at the end of this statement, so the file is completely
    // written before the download starts.
    std::ofstream(planted + "/rules.json") << kRules;

    EXPECT_EQ("", DownloadUnpacked(url));
    EXPECT_TRUE(log_.Has(Line{"warning", RulesDownloader::LOG_TAG,
                              "The rules URL \"" + url + "\" is refused: the kit sends only https URLs"}));
    EXPECT_TRUE(HasWarningStartingWith("Error downloading Rules from '" + url + "': "));
    EXPECT_TRUE(log_.Service().Contains("Invalid url"));
    EXPECT_FALSE(log_.Service().Contains("Using cached Rules"));
    EXPECT_EQ(0u, plain.RequestCount());
}

TEST_F(RulesDownloaderTest, ConstructionNamesTheFirstMissingService) {
    struct Case {
        const char* name;
        std::function<void(Testing::FakePlatformServices&)> remove;
        const char* message;
    };
    // Every failure must carry the same error code, with the message naming the service. A null
    // `remove` stands for having no container at all. In the second case asking for the service
    // fails with an error of its own, and the caller must still see the missing-service error.
    const std::vector<Case> cases = {
        {"no platform services", nullptr, "PlatformServices is not available"},
        {"remote file manager error",
         [](Testing::FakePlatformServices& s) {
             s.SetRemoteFileManagerServiceError(SdkError("general.unsupported", "none", DebugInfo()));
         },
         "RemoteFileManagerService is not available"},
        {"no remote file manager", [](Testing::FakePlatformServices& s) { s.SetRemoteFileManagerService(nullptr); },
         "RemoteFileManagerService is not available"},
        {"no crypto", [](Testing::FakePlatformServices& s) { s.SetCryptoService(nullptr); },
         "CryptoService is not available"},
        {"no file system", [](Testing::FakePlatformServices& s) { s.SetFileSystemService(nullptr); },
         "FileSystemService is not available"},
        {"no compressed files", [](Testing::FakePlatformServices& s) { s.SetCompressedFileService(nullptr); },
         "CompressedFileService is not available"},
        // The crypto service is taken before the file system service.
        {"neither crypto nor file system",
         [](Testing::FakePlatformServices& s) {
             s.SetCryptoService(nullptr);
             s.SetFileSystemService(nullptr);
         },
         "CryptoService is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Testing::FakePlatformServices> services;
        if (c.remove) {
            services = std::make_shared<Testing::FakePlatformServices>();
            // The container gets just these four services, which are the ones the cases take away;
            // each case then removes its own from a complete set, so nothing else can be the first
            // one missing.
            services->SetRemoteFileManagerService(remote_files_);
            services->SetCryptoService(CreateNativeCryptoService());
            services->SetFileSystemService(file_system_);
            services->SetCompressedFileService(CreateNativeCompressedFileService());
            c.remove(*services);
        }
        bool called = false;
        const SdkError error = Testing::ThrownSdkError(
            [&] { RulesDownloader(services, kRulesFolder, [&](const std::string&, const std::string&, bool) { called = true; }); });
        EXPECT_EQ("platform_services.missing_service", error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
        // The constructor fails before any download could start, so the callback must stay
        // untouched; the request count after the loop confirms that construction alone sends
        // nothing.
        EXPECT_FALSE(called);
    }
    EXPECT_EQ(0u, Server().RequestCount());
}

TEST_F(RulesDownloaderTest, ProcessBundleWithoutAPathGivesNoFolder) {
    // A null callback is accepted here because ProcessBundle is called directly and hands its
    // result back as a return value.
    RulesDownloader downloader(services_, kRulesFolder, nullptr);
    EXPECT_EQ("", downloader.ProcessBundle(""));
    // A folder is used as it is; nothing is extracted.
    EXPECT_EQ(Dir().Path(), downloader.ProcessBundle(Dir().Path()));
    EXPECT_FALSE(log_.Service().Contains("extract"));
}

TEST_F(RulesDownloaderTest, ZipBundleHandlerWithoutAPathOrAServiceTouchesNothing) {
    const std::string archive = Dir().File("bundle.zip");
    ZipWriter zip;
    zip.AddDeflated("rules.json", kRules);
    zip.WriteFile(archive);
    const auto compressed = CreateNativeCompressedFileService();
    struct Case {
        const char* name;
        std::shared_ptr<FileSystemServiceInterface> file_system;
        std::shared_ptr<CompressedFileServiceInterface> compressed;
        std::string bundle;
        std::string output;
    };
    // Each case leaves out one of the four inputs and keeps the other three valid, so a false
    // result can be put down to that one.
    const std::vector<Case> cases = {
        {"empty bundle path", file_system_, compressed, "", Dir().File("out")},
        {"empty output path", file_system_, compressed, archive, ""},
        {"no file system service", nullptr, compressed, archive, Dir().File("out")},
        {"no compressed file service", file_system_, nullptr, archive, Dir().File("out")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBundleHandler handler(c.file_system, c.compressed);
        EXPECT_FALSE(handler.ProcessDownloadedBundle(c.bundle, c.output));
        // The archive is shared by all the cases, so a handler that deleted it on failure would
        // also spoil those that follow.
        EXPECT_TRUE(Exists(archive));
        EXPECT_FALSE(Exists(Dir().File("out")));
    }
    // Unlike a failed extraction, which logs a warning, a missing path or service is reported
    // through the return value alone, so the caller has to check it.
    EXPECT_TRUE(log_.Lines().empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
