/*
 * Checks the Linux system information service: what it reads from the application directory, the
 * environment and the machine, and what it logs when a read fails. The fixture points the settings
 * at a temporary directory and keeps one service for the whole test, so a rewritten file shows
 * that the service reads it anew. Rules that need unusual input, such as the user agent,
 * os-release and reachability, are tried through static functions that take that input as
 * arguments. Settings and locale variables are process-wide, so scoped guards put them back.
 */
#include "platform/services/systeminfo/NativeSystemInfoService.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/os/PlatformSettings.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/systeminfo/Reachability.h"
#include "support/ScopedLogCapture.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;

const char* const kNameError = "Failed to get application name (CFBundleName, CFBundleDisplayName are nil)";

// Member order matters. The constructor body runs after all three members exist, so settings_ is
// in place before the application directory changes. They go in reverse: the service, then the
// settings, then the directory.
class NativeSystemInfoServiceTest : public ::testing::Test {
protected:
    NativeSystemInfoServiceTest() { PlatformSettings::SetApplicationDirectory(dir_.Path()); }

    // The temporary stream closes at the end of the statement, so the next service call sees the
    // whole content. An existing file is replaced; a missing folder is not created.
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    }

    Testing::TempDir dir_;
    Testing::ScopedPlatformSettings settings_;
    const std::shared_ptr<SystemInfoServiceInterface> service_ = CreateNativeSystemInfoService();
};

TEST_F(NativeSystemInfoServiceTest, ReadsTheInformationDictionary) {
    struct Case {
        const char* name;
        std::string info;
        std::string appName;
        bool nameError;
        std::string version;
        std::string versionCode;
    };
    // The application name is CFBundleName if that is non-empty text, else CFBundleDisplayName,
    // else "" with an error logged. A number counts as no text, so 7 and 42 read as "" though
    // their keys are present. The version comes from CFBundleVersion and the version code from
    // CFBundleShortVersionString: "42" and "2.1" in the last case.
    const Case cases[] = {
        {"both names", R"({"CFBundleName": "App", "CFBundleDisplayName": "Shown"})", "App", false, "", ""},
        {"empty name, display name", R"({"CFBundleName": "", "CFBundleDisplayName": "Shown"})", "Shown", false, "",
         ""},
        {"display name only", R"({"CFBundleDisplayName": "Shown"})", "Shown", false, "", ""},
        {"neither", R"({"CFBundleName": "", "CFBundleVersion": "42"})", "", true, "42", ""},
        {"a number is no text", R"({"CFBundleName": 7, "CFBundleVersion": 42})", "", true, "", ""},
        {"versions", R"({"CFBundleName": "A", "CFBundleVersion": "42", "CFBundleShortVersionString": "2.1"})", "A",
         false, "42", "2.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Info.json", c.info);
        Testing::ScopedLogCapture log;
        EXPECT_EQ(c.appName, service_->GetApplicationName());
        // Compared with the expected flag, so the error must also be absent when a name was found.
        EXPECT_EQ(c.nameError, log.Has({"error", "SystemInfoService", kNameError}));
        EXPECT_EQ(c.version, service_->GetApplicationVersion());
        EXPECT_EQ(c.versionCode, service_->GetApplicationVersionCode());
    }
    WriteFile("Info.json", R"({"Custom": "value", "Number": 1.5})");
    EXPECT_EQ("value", service_->GetProperty("Custom"));
    EXPECT_EQ("", service_->GetProperty("Number"));
    EXPECT_EQ("", service_->GetProperty("Absent"));
}

TEST_F(NativeSystemInfoServiceTest, ACorruptInformationDictionaryIsLoggedAndReadsAsEmpty) {
    // Three kinds of damage: JSON that breaks off, valid JSON with an array at the top, and text
    // that is not UTF-8, since \xC3 opens a two-byte character that \x28 cannot continue.
    for (const std::string text : {"{\"CFBundleName\": ", "[\"CFBundleName\"]", "{\"CFBundleName\": \"\xC3\x28\"}"}) {
        SCOPED_TRACE(text);
        WriteFile("Info.json", text);
        Testing::ScopedLogCapture log;
        EXPECT_EQ("", service_->GetProperty("CFBundleName"));
        bool logged = false;
        for (const auto& line : log.Lines()) {
            logged |= line.level == "error" &&
                      line.message.find("Failed to read the information dictionary '" + dir_.File("Info.json") +
                                        "'") == 0;
        }
        EXPECT_TRUE(logged);
    }
}

TEST_F(NativeSystemInfoServiceTest, AssetsAreUtf8FilesOfTheApplicationDirectory) {
    WriteFile("QLXMobileConfig.json", "{\"a\": \"\xC3\xA9\"}");
    WriteFile("binary.dat", "\xC3\x28");
    fs::create_directories(dir_.File("sub"));
    WriteFile("sub/inner.txt", "inner");
    // This file really exists, one level above the application directory, so its refusal below is
    // due to the name and not to a missing file.
    std::ofstream(dir_.File("../outside-asset.txt")) << "outside";
    EXPECT_EQ("{\"a\": \"\xC3\xA9\"}", service_->GetAsset("QLXMobileConfig.json"));

    struct Case {
        std::string name;
        Testing::FakeLoggingService::Line line;
    };
    // A name with a folder in it is refused even when the file exists inside the directory, as
    // sub/inner.txt does. The message gives the full path for binary.dat, which was found but
    // could not be used; for a missing or refused name the quotes stay empty. An empty name is
    // logged at debug level, the other failures as warnings.
    const Case cases[] = {
        {"", {"debug", "SystemInfoService", "Failed to get asset (file name was empty)"}},
        {"missing.json",
         {"warning", "SystemInfoService", "Call to GetAsset failed to read file '': No such file or directory"}},
        {"binary.dat",
         {"warning", "SystemInfoService",
          "Call to GetAsset failed to read file '" + dir_.File("binary.dat") + "': the text is not UTF-8"}},
        {"../outside-asset.txt",
         {"warning", "SystemInfoService", "Call to GetAsset failed to read file '': not a resource file name"}},
        {"sub/inner.txt",
         {"warning", "SystemInfoService", "Call to GetAsset failed to read file '': not a resource file name"}},
        {"..", {"warning", "SystemInfoService", "Call to GetAsset failed to read file '': not a resource file name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::ScopedLogCapture log;
        EXPECT_EQ("", service_->GetAsset(c.name));
        EXPECT_TRUE(log.Has(c.line)) << (log.Lines().empty() ? "" : log.Lines()[0].message);
    }
    // It lies beside the temporary directory, not inside it, so it is removed by hand.
    fs::remove(dir_.File("../outside-asset.txt"));
}

TEST_F(NativeSystemInfoServiceTest, TheCacheDirectoryIsMadePrivateOrTakenAsItIs) {
    PlatformSettings::SetCacheDirectory(dir_.File("cache/kit"));
    AppInfo::SetAppGroup("group.example");  // no group containers here: the standard directory serves
    EXPECT_EQ(dir_.File("cache/kit"), service_->GetApplicationCacheDir());
    AppInfo::ClearAppGroup();
    struct stat info {};
    ASSERT_EQ(0, stat(dir_.File("cache/kit").c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 0777);

    // A path already taken by a regular file is returned as it is, and the file stays.
    WriteFile("plain", "x");
    PlatformSettings::SetCacheDirectory(dir_.File("plain"));
    EXPECT_EQ(dir_.File("plain"), service_->GetApplicationCacheDir());
    EXPECT_TRUE(fs::is_regular_file(dir_.File("plain")));

    PlatformSettings::SetCacheDirectory("");
    EXPECT_EQ("", service_->GetApplicationCacheDir());
}

// Dots in the version become underscores and an empty locale becomes Unknown. Control characters
// turn into one space each: "\r\n" gives two, and "1.", NUL, "2" gives "1_ 2". That version is
// built with its length, 4, because it would otherwise end at the NUL, and its literal is split so
// that \0 and 2 are not read as one octal escape.
TEST(NativeSystemInfoServiceUserAgentTest, FollowsTheUserAgentRule) {
    EXPECT_EQ("Mozilla/5.0 (iPad; CPU OS 10_3_1 like Mac OS X; fr_FR)",
              NativeSystemInfoService::FormatUserAgent("iPad", "10.3.1", "fr_FR"));
    EXPECT_EQ("Mozilla/5.0 (Linux; CPU OS 12 like Mac OS X; Unknown)",
              NativeSystemInfoService::FormatUserAgent("Linux", "12", ""));
    // A damaged os-release (a value with a line break or a NUL inside) cannot
    // break the header line.
    EXPECT_EQ("Mozilla/5.0 (Deb  X-Injected: 1; CPU OS 1_ 2 like Mac OS X; C )",
              NativeSystemInfoService::FormatUserAgent("Deb\r\nX-Injected: 1", std::string("1.\0" "2", 4), "C\x7f"));
    EXPECT_EQ("fr_FR", NativeSystemInfoService::LocaleIdentifier("fr_FR.UTF-8@euro"));
    EXPECT_EQ("C", NativeSystemInfoService::LocaleIdentifier("C"));
    const auto service = CreateNativeSystemInfoService();
    EXPECT_EQ(service->GetDefaultUserAgent(), service->GetDefaultUserAgent());
    EXPECT_EQ(0u, service->GetDefaultUserAgent().find("Mozilla/5.0 ("));
}

TEST(NativeSystemInfoServiceFactsTest, SystemFactsHaveTheirLinuxForms) {
    const auto service = CreateNativeSystemInfoService();
    EXPECT_EQ("linux", service->GetCanonicalPlatformName());
    EXPECT_EQ("Unknown", service->GetMobileCarrierName());
    EXPECT_EQ("CPP-5.0.0-OIP", service->GetSdkVersion());
    EXPECT_EQ("Application", service->GetRunMode());
    EXPECT_FALSE(service->GetDeviceName().empty());
    EXPECT_FALSE(service->GetDeviceBuildId().empty());
    EXPECT_FALSE(service->GetOperatingSystemName().empty());
    EXPECT_FALSE(service->GetOperatingSystemVersion().empty());
    const auto display = service->GetDisplayInformation();
    EXPECT_EQ(0, display->GetWidthPixels());
    EXPECT_EQ(0, display->GetHeightPixels());
    EXPECT_EQ(-1, display->GetDensityDpi());
    EXPECT_NE(display, service->GetDisplayInformation());
}

TEST(NativeSystemInfoServiceFactsTest, ParsesOsRelease) {
    const auto release = NativeSystemInfoService::ParseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\nQUOTED=\"a \\\"b\\\"\"\n=bad\nnoequals\n");
    EXPECT_EQ("Debian GNU/Linux", release.at("NAME"));
    EXPECT_EQ("12", release.at("VERSION_ID"));
    EXPECT_EQ("debian", release.at("ID"));
    EXPECT_EQ("a \"b\"", release.at("QUOTED"));
    // Seven lines give four entries: the comment, the line with an empty key and the line without
    // an equals sign are skipped.
    EXPECT_EQ(4u, release.size());
}

// Reads the name of the thread it runs in, so it must be called inside the thread under test. The
// buffer exceeds the 16 bytes, NUL included, that Linux allows.
std::string CurrentThreadName() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(NativeSystemInfoServiceFactsTest, NamesTheCallingThreadWithItsFirst15Bytes) {
    const auto service = CreateNativeSystemInfoService();
    struct Case {
        std::string name;
        std::string expected;
    };
    // The limit counts bytes, not characters. In the last case 13 letters and the two bytes of "é"
    // make exactly 15, so the cut falls after a whole character and just the z is lost.
    const Case cases[] = {
        {"NativeRemoteFileManagerService", "NativeRemoteFil"},
        {"short", "short"},
        // The 15th byte cuts "é" in two: the thread is left unnamed.
        {"abcdefghijklmn\xC3\xA9", ""},
        {"abcdefghijklm\xC3\xA9z", "abcdefghijklm\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        std::thread([&] {
            // A known starting name tells a cleared name, "", from one left untouched, "before".
            pthread_setname_np(pthread_self(), "before");
            service->SetCurrentThreadName(c.name);
            seen = CurrentThreadName();
        }).join();
        EXPECT_EQ(c.expected, seen);
    }
    std::string seen;
    std::thread([&] {
        pthread_setname_np(pthread_self(), "before");
        // An empty name changes nothing, whereas a name cut inside a character leaves the thread's
        // name empty.
        service->SetCurrentThreadName("");
        seen = CurrentThreadName();
    }).join();
    EXPECT_EQ("before", seen);
}

TEST(NativeSystemInfoServiceFactsTest, StackTracesListFramesEachAfterALineFeed) {
    const std::string trace = CreateNativeSystemInfoService()->GetCurrentStackTrace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ('\n', trace.front());
    EXPECT_NE('\n', trace.back());
    EXPECT_EQ(std::string::npos, trace.find("\n\n"));
    // Each object by its file name, without the folders it lies in.
    EXPECT_EQ(std::string::npos, trace.find('/')) << trace;
    // Each frame follows one line feed and no line is empty, so line feeds count frames.
    size_t frames = 0;
    for (const char c : trace) {
        frames += c == '\n' ? 1 : 0;
    }
    EXPECT_GE(frames, 3u);
}

TEST(NativeSystemInfoServiceReachabilityTest, ConnectedOnlyThroughAnAddressedInterfaceThatIsUpAndNotLoopback) {
    using A = Reachability::InterfaceAddress;
    const unsigned upRunning = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* name;
        std::vector<A> addresses;
        NetworkConnectionStatus expected;
    };
    // One entry is enough if it is up and running, not loopback, and has an IPv4 or IPv6 address:
    // "IPv4 up" connects in spite of the loopback entry before it. The entries of "link layer
    // only" have the right flags but neither address family.
    const Case cases[] = {
        {"none", {}, NetworkConnectionStatus::DISCONNECTED},
        {"loopback only", {{upRunning | IFF_LOOPBACK, AF_INET}, {upRunning | IFF_LOOPBACK, AF_INET6}},
         NetworkConnectionStatus::DISCONNECTED},
        {"IPv4 up", {{upRunning | IFF_LOOPBACK, AF_INET}, {upRunning, AF_INET}}, NetworkConnectionStatus::CONNECTED},
        {"IPv6 up", {{upRunning, AF_INET6}}, NetworkConnectionStatus::CONNECTED},
        {"down", {{IFF_RUNNING, AF_INET}}, NetworkConnectionStatus::DISCONNECTED},
        {"up, not running", {{IFF_UP, AF_INET}}, NetworkConnectionStatus::DISCONNECTED},
        {"link layer only", {{upRunning, AF_PACKET}, {upRunning, 0}}, NetworkConnectionStatus::DISCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Reachability::StatusOf(c.addresses));
    }
}

TEST(NativeSystemInfoServiceReachabilityTest, TheOverrideIsReadOnEveryCall) {
    Testing::ScopedPlatformSettings settings;
    const auto service = CreateNativeSystemInfoService();
    // The service is made before these settings change, so a status taken once at creation would
    // fail here.
    for (const auto status : {NetworkConnectionStatus::DISCONNECTED, NetworkConnectionStatus::CONNECTED,
                              NetworkConnectionStatus::UNKNOWN}) {
        PlatformSettings::SetReachabilityOverride(status);
        EXPECT_EQ(status, service->GetNetworkConnectionStatus());
    }
    PlatformSettings::SetReachabilityOverride(std::nullopt);
    EXPECT_NE(NetworkConnectionStatus::UNKNOWN, service->GetNetworkConnectionStatus());
}

// Sets locale variables for one test and puts them back afterwards.
class ScopedLocaleEnvironment {
public:
    // The value is copied before unsetenv runs, because getenv returns a pointer into the
    // environment. An unset variable is saved as nullopt, which keeps it apart from one set to "".
    ScopedLocaleEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ScopedLocaleEnvironment() {
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(NativeSystemInfoServiceLocaleTest, AMissingLocaleFallsBackWithoutThrowing) {
    ScopedLocaleEnvironment environment;
    const auto service = CreateNativeSystemInfoService();
    // No such locale exists, so the service has to fall back.
    setenv("LANG", "xx_NOWHERE.UTF-8", 1);
    Testing::ScopedLogCapture log;
    std::locale locale;
    EXPECT_NO_THROW(locale = service->GetActiveLocale());
    EXPECT_TRUE(locale.name() == "C.UTF-8" || locale.name() == "C") << locale.name();
    EXPECT_TRUE(log.Has({"error", "SystemInfoService",
                         "Failed to get valid c++ locale string from iOS Platform. Returning the default locale"}));

    // LC_ALL comes first, then LC_MESSAGES, then LANG.
    setenv("LC_MESSAGES", "C", 1);
    EXPECT_EQ("C", service->GetActiveLocale().name());
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ("C.UTF-8", service->GetActiveLocale().name());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
