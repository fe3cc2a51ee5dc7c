#include "platform/os/PreferencesDomain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/PreferencesFileFormat.h"
#include "platform/os/Utf8.h"
#include "support/ScopedLogCapture.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(PreferencesFileFormatTest, EveryKindOfValueSurvivesARoundTrip) {
    PlatformValue nested = PlatformValue::Dictionary();
    nested.Set(PlatformValue::Number(int32_t{1}), PlatformValue::Null());  // a key that is no text
    nested.Set(PlatformValue::Text("dates"), PlatformValue::Array({PlatformValue::Date(1.5e9),
                                                                   PlatformValue::Date(-INFINITY)}));
    PlatformValue root = PlatformValue::Dictionary({
        {PlatformValue::Text("utf8"), PlatformValue::Text("\xC3\xA9")},
        {PlatformValue::Text("bytes"), PlatformValue::Text(std::string("\xFF\x00", 2))},
        {PlatformValue::Text(std::string("\xFE key", 5)), PlatformValue::Boolean(true)},
        {PlatformValue::Text("char"), PlatformValue::IntegerNumber(7, 65)},
        {PlatformValue::Text("max"), PlatformValue::Number(std::numeric_limits<int64_t>::max())},
        {PlatformValue::Text("cgfloat"), PlatformValue::FloatingNumber(16, 0.1)},
        {PlatformValue::Text("inf"), PlatformValue::Number(std::numeric_limits<double>::infinity())},
        {PlatformValue::Text("doubles"), PlatformValue::Array({PlatformValue::Number(1.8446744073709552e19),
                                                              PlatformValue::Number(1e300), PlatformValue::Number(-0.0),
                                                              PlatformValue::Number(5e-324), PlatformValue::Number(2.0),
                                                              PlatformValue::Number(0.1f)})},
        {PlatformValue::Text("escapes"), PlatformValue::Text(std::string("q\"b\\s\n\x01\0end", 12))},
        {PlatformValue::Text("data"), PlatformValue::Data({0, 10, 255})},
        {PlatformValue::Text("empty"), PlatformValue::Array()},
        {PlatformValue::Text("nested"), nested},
    });
    PlatformValue read;
    std::string error;
    ASSERT_TRUE(PreferencesFileFormat::Read(PreferencesFileFormat::Write(root), read, error)) << error;
    EXPECT_EQ(root, read) << read.DebugText();
    // Equal values compare -0.0 and 0.0 alike: the text written again shows
    // that nothing changed, the sign of a zero included.
    EXPECT_EQ(PreferencesFileFormat::Write(read), PreferencesFileFormat::Write(root));

    // NaN never equals itself, so it is checked on its own.
    const PlatformValue withNan =
        PlatformValue::Dictionary({{PlatformValue::Text("nan"), PlatformValue::Number(std::nan(""))}});
    ASSERT_TRUE(PreferencesFileFormat::Read(PreferencesFileFormat::Write(withNan), read, error)) << error;
    EXPECT_EQ(6, read.Find("nan")->NumberTypeCode());
    EXPECT_TRUE(std::isnan(read.Find("nan")->AsDouble()));
}

TEST(PreferencesFileFormatTest, RefusesTextThatIsNotAPreferencesFile) {
    std::string deep;
    for (int i = 0; i < 300; ++i) {
        deep += "{\"a\":[";
    }
    const char* const texts[] = {
        "",
        "not json",
        "[]",
        "{\"version\": 2, \"root\": {\"d\": []}}",
        "{\"version\": 1}",
        "{\"version\": 1, \"root\": {\"s\": \"not a dictionary\"}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"q\": 1}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"sx\": \"ABC\"}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 6, \"f\": \"big\"}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 3, \"i\": \"1\"}]]}}",
        // numbers that the fields cannot hold (converting them was undefined)
        "{\"version\": 1e300, \"root\": {\"d\": []}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 1e300, \"f\": 1}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 4294967299, \"i\": 1}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 3, \"i\": 1e300}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 3, \"i\": 2.5}]]}}",
        "{\"version\": 1, \"root\": {\"d\": [[{\"s\": \"k\"}, {\"n\": 3, \"i\": 18446744073709551615}]]}}",
    };
    for (const std::string text : texts) {
        SCOPED_TRACE(text);
        PlatformValue read;
        std::string error;
        EXPECT_FALSE(PreferencesFileFormat::Read(text, read, error));
        EXPECT_FALSE(error.empty());
    }
    PlatformValue read;
    std::string error;
    EXPECT_FALSE(PreferencesFileFormat::Read("{\"version\": 1, \"root\": " + deep, read, error));
}

TEST(PreferencesDomainTest, OneDomainPerFileWhileItIsHeld) {
    Testing::TempDir dir;
    const auto first = PreferencesDomain::ForFile(dir.File("p.json"));
    EXPECT_EQ(first, PreferencesDomain::ForFile(dir.Path() + "//./p.json"));
    EXPECT_NE(first, PreferencesDomain::ForFile(dir.File("q.json")));
    first->Set("k", PlatformValue::Text("v"));
    EXPECT_EQ(PlatformValue::Text("v"), PreferencesDomain::ForFile(dir.File("p.json"))->Get("k"));
    // A NOTHING value removes the key.
    first->Set("k", PlatformValue());
    EXPECT_FALSE(first->Contains("k"));
}

// Identity saves every key after each sync: keys that did not change must not cost a
// file write with its fsync each. A hard link keeps the file as it was written, so an
// atomic rewrite shows as a new inode under the name.
TEST(PreferencesDomainTest, SettingTheValueAKeyHoldsWritesNothing) {
    Testing::TempDir dir;
    const std::string path = dir.File("p.json");
    const auto domain = PreferencesDomain::ForFile(path);
    ASSERT_TRUE(domain->Set("k", PlatformValue::Text("v")));
    ASSERT_EQ(0, ::link(path.c_str(), dir.File("witness").c_str()));
    const auto rewritten = [&] {
        struct stat now {};
        struct stat witness {};
        EXPECT_EQ(0, ::stat(path.c_str(), &now));
        EXPECT_EQ(0, ::stat(dir.File("witness").c_str(), &witness));
        return now.st_ino != witness.st_ino;
    };
    EXPECT_TRUE(domain->Set("k", PlatformValue::Text("v")));
    EXPECT_TRUE(domain->Set("absent", PlatformValue()));
    EXPECT_FALSE(rewritten());
    EXPECT_TRUE(domain->Set("k", PlatformValue::Text("w")));
    EXPECT_TRUE(rewritten());
    EXPECT_EQ(PlatformValue::Text("w"), PreferencesDomain::ForFile(path)->Get("k"));
}

// Random bytes are no text: the reason quotes them as "?", so the log line that names
// the file stays readable.
TEST(PreferencesDomainTest, AFileOfRandomBytesIsLoggedByNameAndReason) {
    Testing::ScopedLogCapture log(LoggingMode::WARNING_LOG);
    Testing::TempDir dir;
    const std::string path = dir.File("random.json");
    std::string bytes = "\xC3\x28";
    for (int i = 0; i < 512; ++i) {
        bytes.push_back(static_cast<char>((i * 167 + 13) & 0xff));
    }
    { std::ofstream(path, std::ios::binary) << bytes; }
    const auto domain = PreferencesDomain::ForFile(path);
    ASSERT_EQ(1u, log.Lines().size());
    const auto line = log.Lines().at(0);
    EXPECT_EQ("error", line.level);
    const std::string start = "Preferences file '" + path + "' is corrupt ([json.exception.parse_error.101] parse error";
    EXPECT_EQ(0u, line.message.find(start)) << line.message;
    EXPECT_NE(std::string::npos, line.message.find("last read: '?'")) << line.message;
    EXPECT_TRUE(IsValidUtf8(line.message));
    EXPECT_FALSE(domain->Contains("k"));
}

// A preferences folder that cannot be used (its parent is a file, which holds
// as root too): every opening of the domain reads the file again and every
// change writes it, and each of the two faults is named once, with the path and
// the reason, the repeats at the debug level. Once the file can be written, the
// next fault is named again at once.
TEST(PreferencesDomainTest, AnUnusableFolderIsNamedOncePerFaultAndFile) {
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    Testing::TempDir dir;
    const std::string parent = dir.File("in-the-way");
    const std::string path = parent + "/prefs/p.json";
    const std::string cannot_read =
        "Preferences file '" + path + "' cannot be read (Not a directory); starting empty, it is kept aside";
    const std::string cannot_save =
        "Preferences folder of '" + path + "' cannot be made (Not a directory); the change is not saved";
    { std::ofstream(parent) << "a file"; }
    for (int i = 0; i < 3; ++i) {
        const auto domain = PreferencesDomain::ForFile(path);
        EXPECT_FALSE(domain->Set("k", PlatformValue::Text(std::to_string(i))));
        EXPECT_FALSE(domain->Set("other", PlatformValue::Text(std::to_string(i))));
    }
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        lines.push_back(line.level + " " + line.message);
    }
    EXPECT_EQ((std::vector<std::string>{"error " + cannot_read, "error " + cannot_save, "debug " + cannot_save,
                                        "debug " + cannot_read, "debug " + cannot_save, "debug " + cannot_save,
                                        "debug " + cannot_read, "debug " + cannot_save, "debug " + cannot_save}),
              lines);

    // Mended, the change is saved; broken again, both faults are named again.
    ASSERT_EQ(0, ::unlink(parent.c_str()));
    EXPECT_TRUE(PreferencesDomain::ForFile(path)->Set("k", PlatformValue::Text("saved")));
    ASSERT_EQ(0, ::rename(parent.c_str(), dir.File("kept").c_str()));
    { std::ofstream(parent) << "a file"; }
    log.Service().Clear();
    EXPECT_FALSE(PreferencesDomain::ForFile(path)->Set("k", PlatformValue::Text("lost")));
    EXPECT_TRUE(log.Has({"error", "PreferencesDomain", cannot_read}));
    EXPECT_TRUE(log.Has({"error", "PreferencesDomain", cannot_save}));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
