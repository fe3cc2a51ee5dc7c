// Libraries loaded into one process bind an exported function to whichever
// library defines it first, so no two of the kit's libraries may export the
// same strong function; the platform library alone exports GetCore.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace {

std::vector<std::string> KitLibraries() {
    std::vector<std::string> files;
    std::stringstream all(QRM_KIT_LIBRARY_FILES);
    for (std::string file; std::getline(all, file, '|');) {
        files.push_back(file);
    }
    return files;
}

// The names of the strong functions (type T) that `library` exports.
std::vector<std::string> ExportedFunctions(const std::string& library) {
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type == "T") {
            names.push_back(name);
        }
    }
    return names;
}

TEST(ExportedSymbolsTest, NoStrongFunctionIsExportedTwice) {
    const std::vector<std::string> libraries = KitLibraries();
    ASSERT_EQ(libraries.size(), 5u);
    std::map<std::string, std::string> owner;
    for (const std::string& library : libraries) {
        for (const std::string& name : ExportedFunctions(library)) {
            const auto taken = owner.emplace(name, library);
            EXPECT_TRUE(taken.second)
                << name << " is exported by " << taken.first->second << " and " << library;
        }
    }
    const auto get_core = owner.find("_ZN23QuorvaneRarodezirMobile7GetCoreEv");
    ASSERT_NE(get_core, owner.end());
    EXPECT_NE(get_core->second.find("VKTCore_iOS"), std::string::npos);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
