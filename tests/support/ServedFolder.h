// ServedFolder: the platform settings, the temporary folder and the local HTTPS
// server of a test whose kit keeps files and talks to that server, torn down in
// the one order that is safe. A fixture or test bed derives from it instead of
// holding those three itself:
//
//     class MyTestBed : public Testing::ServedFolder {
//     public:
//         MyTestBed() { Server().Start(); ... Dir().File("cache") ... }
//         ~MyTestBed() { ... stop the kit: reset the bridge, dispose the hub ... }
//     };
//
// A base is destroyed after everything of the class deriving from it, so the
// order at the end is always: the deriving class's destructor and members (the
// kit, its core and services, their threads, stopped), then the server stopped
// and its threads joined, then the folder removed with everything in it, then
// the settings put back. Stopping the server before the kit would keep it
// waiting on the kit's kept-alive connections; removing the folder while the
// server's threads still run would close and reuse descriptors under them.
//
// So a server handler holds what it uses (by value or by shared pointer,
// ReplyScript.h), never the deriving class's members, which are gone by the
// time the server stops. Every folder the kit writes to is made under Dir()
// (MakeFolder): a TempDir of the deriving class's own would go before the
// server stops.
//
// Made and used on the test's thread; the server may be called from any
// thread (TestHttpsServer.h).
#pragma once

#include <filesystem>
#include <string>

#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ServedFolder {
public:
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    // Not started: set its replies, then Start it.
    TestHttpsServer& Server() { return server_; }
    const TestHttpsServer& Server() const { return server_; }
    // Made empty; removed once the server's threads are joined.
    const TempDir& Dir() const { return dir_; }
    // Makes the folder `name` in Dir() (a kit's cache, preferences, ...) and
    // returns its path.
    std::string MakeFolder(const std::string& name) const {
        const std::string path = dir_.File(name);
        std::filesystem::create_directory(path);
        return path;
    }

protected:
    explicit ServedFolder(const TestHttpsServer::Options& options = TestHttpsServer::Options())
        : server_(options) {}
    ~ServedFolder() { server_.Stop(); }

private:
    ScopedPlatformSettings settings_;
    TempDir dir_;
    TestHttpsServer server_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile
