// The identity module's stored synchronisation requests end to end: rows of a
// real SQLite file, sent by the request queue's worker over real HTTPS to the
// local test server, replies applied to the module and answered; privacy
// statuses holding, sending and deleting rows; restarts; the opt-out request.
#include <gtest/gtest.h>
#include <sqlite3.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "identity/Identity.h"
#include "identity/IdentityObject.h"
#include "identity/IdentityTestBed.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/ScopedLogCapture.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ConfigData;
using Testing::IdentityTestBed;
using Testing::ProbeIdentity;
using Testing::ScopedLogCapture;
using Testing::SyncRequest;
using Testing::TestHttpsServer;
using Testing::WaitFor;

// SyncTarget and the opt-out test spell this organisation in its percent-encoded form, ORG%40A, so
// a change here has to be made there too. The "@" is there to show that the value is encoded
// before it goes into a URL.
constexpr char kOrg[] = "ORG@A";
// Name of the event that carries an answer. A request made in the current run is answered by two
// of these, first one without a pair ID and then one paired with the request, which is why the
// tests wait for 2, or for 4 after two requests.
constexpr char kUpdated[] = "UPDATED_IDENTITY_RESPONSE";

// The folder that holds the locale en_US compiled (the machine may have no
// locale but C installed), or "" when it cannot be compiled. Compiling takes
// seconds and each test of this suite may run in a process of its own, so it
// is compiled once per build folder (QRM_TEST_LOCALE_DIR): in a folder of this
// process's own beside it, then renamed into place in one step, so a process
// that looks meanwhile finds it whole or not at all.
std::string EnUsLocaleFolder() {
    const std::string shared = QRM_TEST_LOCALE_DIR;
    const std::string compiled = shared + "/en_US.UTF-8";
    std::error_code error;
    // The check is for a file inside the folder, since the rename further down moves a complete
    // folder into place.
    if (std::filesystem::exists(compiled + "/LC_CTYPE", error)) {
        return shared;
    }
    std::filesystem::create_directories(shared, error);
    std::string own = shared + "/making-XXXXXX";
    // mkdtemp writes the unique name over the X's in the string itself, so from here on `own`
    // holds the real path.
    if (mkdtemp(&own[0]) == nullptr) {
        return "";
    }
    const std::string command = "localedef -i en_US -f UTF-8 '" + own + "/en_US.UTF-8' >/dev/null 2>&1";
    // Any non-zero status counts as "cannot be compiled", including a missing localedef. The
    // private folder is removed so that failed runs leave nothing behind.
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove_all(own, error);
        return "";
    }
    // Renamed, or another process renamed its copy first: this one goes.
    if (std::rename((own + "/en_US.UTF-8").c_str(), compiled.c_str()) == 0 ||
        std::filesystem::exists(compiled + "/LC_CTYPE", error)) {
        // After a rename that worked, this removes the emptied wrapper folder. After a lost race
        // it removes the wrapper with the unused copy in it, because a rename onto a folder that
        // already has content fails.
        std::filesystem::remove_all(own, error);
        return shared;
    }
    // The rename failed and no shared copy exists, but the private copy is complete, so it is used
    // from where it lies and must not be removed.
    return own;
}

// The locale en_US; the classic locale when it cannot be compiled. Call before
// any thread of the test starts: it sets LOCPATH for a moment.
std::locale EnUsLocale() {
    const std::string folder = EnUsLocaleFolder();
    if (folder.empty()) {
        return std::locale::classic();
    }
    // The C library looks for named locales in LOCPATH, so the variable has to be set before the
    // std::locale below is constructed.
    setenv("LOCPATH", folder.c_str(), 1);
    std::locale locale = std::locale::classic();
#if defined(__SANITIZE_ADDRESS__)
    // The C library keeps the locale path it read for the life of the process.
    __lsan::ScopedDisabler keep_locale_path;
#endif
    // std::locale throws when the name cannot be loaded. The exception is swallowed and `locale`
    // keeps the classic value it was given above.
    try {
        locale = std::locale("en_US.UTF-8");
    } catch (const std::exception&) {
    }
    unsetenv("LOCPATH");
    return locale;
}

// One row of IDENTITY_REQUESTS as the tests compare it. The timestamp is in whole seconds, while
// event timestamps are in milliseconds. A row left from an earlier run has an empty pair_id and
// the event number -1.
struct Row {
    std::string id;
    std::string url;
    int64_t timestamp = 0;
    std::string pair_id;
    int64_t event_number = 0;
    int64_t ssl = 0;
};

// Reads the request table with SQLite itself, beside the module's connection.
class RequestFile {
public:
    // Opened read-only, so a missing file is reported as a test failure and not created. The busy
    // timeout lets a read wait up to 5 seconds for a lock held by the module's own connection and
    // not fail at once.
    explicit RequestFile(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    // SQLite normally hands out a handle even when opening fails, so it is closed in either case;
    // closing null does nothing.
    ~RequestFile() { sqlite3_close(db_); }

    std::vector<Row> Rows() {
        std::vector<Row> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_,
                                     "SELECT ID, URL, TIMESTAMP, PAIR_ID, EVENT_NUMBER, SSL FROM IDENTITY_REQUESTS "
                                     "ORDER BY ID",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        // A failed prepare leaves the statement null, and the result is then an empty list. The
        // EXPECT above keeps such a list from passing silently as "no rows".
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            Row row;
            row.id = Text(statement, 0);
            row.url = Text(statement, 1);
            row.timestamp = sqlite3_column_int64(statement, 2);
            row.pair_id = Text(statement, 3);
            row.event_number = sqlite3_column_int64(statement, 4);
            row.ssl = sqlite3_column_int64(statement, 5);
            rows.push_back(row);
        }
        // Finalizing ends the read, so this connection does not keep a lock in the way of the
        // module's next write.
        sqlite3_finalize(statement);
        return rows;
    }

    // (name, declared type) of each column, in order.
    std::vector<std::pair<std::string, std::string>> Columns() {
        std::vector<std::pair<std::string, std::string>> columns;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "PRAGMA table_info(IDENTITY_REQUESTS)", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            // In a table_info row, column 0 is the position, 1 the name and 2 the declared type.
            columns.emplace_back(Text(statement, 1), Text(statement, 2));
        }
        sqlite3_finalize(statement);
        return columns;
    }

private:
    // Copies the text, because SQLite's pointer is valid only until the statement is stepped or
    // finalized. SQL NULL becomes "", so a NULL and an empty PAIR_ID look the same to the tests.
    static std::string Text(sqlite3_stmt* statement, int column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        return text ? reinterpret_cast<const char*>(text) : std::string();
    }

    sqlite3* db_ = nullptr;
};

// Each bed (a module with its request queue) lies in a folder of the
// fixture's own: the bed is stopped, then the server, then the folders go
// (ServedFolder).
class IdentityRequestQueueTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    // What the server's "/id" handler reads and writes. The handler holds it
    // too, so it lives as long as the server may answer.
    struct IdServerState {
        std::mutex mutex;
        // The bed whose answers are counted at each arrival; null between beds.
        IdentityTestBed* bed = nullptr;                               // guarded by mutex
        // Taken from the front, one per arriving request. When none is left the handler gives its
        // default 200 reply, with the blob "B7".
        std::deque<TestHttpsServer::Reply> replies;                   // guarded by mutex
        std::vector<std::chrono::steady_clock::time_point> arrivals;  // guarded by mutex
        // How many answers the bed had dispatched when a request arrived. A retry that arrives
        // with the count still at 0 proves that the failed attempt before it was not answered.
        std::vector<size_t> responses_at_arrival;                     // guarded by mutex
    };

    // Made here because the locale must exist before a test starts threads. The beds are given a
    // reference to it, so it is deleted only after the last test has stopped its bed.
    static void SetUpTestSuite() { locale_ = new std::locale(EnUsLocale()); }

    static void TearDownTestSuite() { delete locale_; }

    void SetUp() override {
        // The handler captures the shared state and not the fixture. It holds the mutex for its
        // whole run, so the bed cannot be taken away while its answers are being counted.
        Server().SetHandler("/id", [state = state_](const TestHttpsServer::Request&) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->arrivals.push_back(std::chrono::steady_clock::now());
            if (state->bed != nullptr) {
                // Counted before the reply is returned, so the answer to this very request is
                // never included.
                state->responses_at_arrival.push_back(state->bed->Dispatched(kUpdated).size());
            }
            if (state->replies.empty()) {
                return TestHttpsServer::Reply{200, {}, R"({"d_mid":"x","d_blob":"B7","dcs_region":9,"id_sync_ttl":30})"};
            }
            const TestHttpsServer::Reply reply = state->replies.front();
            state->replies.pop_front();
            return reply;
        });
        Server().SetReply("/qoloptout.jpg", {200, {}, ""});
        Server().Start();
    }

    void TearDown() override { StopBed(); }

    // A fresh module over a fresh folder (the earlier one is stopped first).
    std::shared_ptr<ProbeIdentity> StartBed(std::chrono::milliseconds retry_pause = std::chrono::milliseconds(50)) {
        StopBed();
        bed_ = std::make_unique<IdentityTestBed>(Dir().File("bed-" + std::to_string(++beds_)));
        bed_->AddRequestServices(Server(), *locale_, retry_pause);
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Set before the module starts, so the first request that arrives already finds a bed
            // to count on.
            state_->bed = bed_.get();
        }
        return bed_->Start();
    }

    void StopBed() {
        {
            // Once this lock has been held, no handler uses the old bed any more. The bed is
            // destroyed after the lock is released, so that a handler still answering one of its
            // requests can take the mutex and finish.
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->bed = nullptr;
        }
        bed_.reset();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(Server().Port()); }

    // Publishes the configuration and delivers its response.
    std::shared_ptr<Event> Configure(const std::string& privacy, bool ssl = true, const std::string& org = kOrg,
                                     const std::string* host = nullptr) {
        // A null `host` means the local test server, while a pointer to an empty string means an
        // empty host. A plain string with a default could not tell the two apart.
        auto data = ConfigData({{"global.privacy", privacy}, {"orvanta.org", org},
                                {"orvanta.server", host ? *host : Host()}});
        data->PutBoolean("global.ssl", ssl);
        // The configuration is published before its response event is delivered, so the module
        // finds the new values when it handles the event. A test that needs the moment between the
        // two calls SetConfiguration alone.
        bed_->SetConfiguration(data);
        return bed_->Deliver(
            EventBuilder("Configuration Response Event", EventType::CONFIGURATION, EventSource::RESPONSE_CONTENT)
                .SetData(data)
                .Build());
    }

    // Must be called before the request that is to get the reply is delivered; otherwise the
    // worker may already have received the default reply.
    void QueueReply(const TestHttpsServer::Reply& reply) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->replies.push_back(reply);
    }

    // Requests the server got on `path`, in order.
    std::vector<TestHttpsServer::Request> RequestsOn(const std::string& path) const {
        std::vector<TestHttpsServer::Request> found;
        for (const auto& request : Server().Requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    // `count` is the total for the current bed, not the number of new answers: after a first
    // request with two answers, the second is complete at 4.
    bool WaitForResponses(size_t count) {
        return WaitFor([&] { return bed_->Dispatched(kUpdated).size() >= count; });
    }

    // The query of a sync request for `identifiers` (type, id, state) from this module.
    std::string SyncTarget(const std::string& mid, const std::string& identifiers) const {
        // `identifiers` is appended as it stands and must already be encoded. Type "crm", id "a b"
        // and state 1 are written "&d_cid_ic=crm%01a%20b%011", with %01 between the parts.
        return "/id?d_rtbd=json&d_ver=2&d_orgid=ORG%40A&d_mid=" + mid + identifiers;
    }

    // Opens a connection for this one read and closes it again, so none is left open when the bed
    // is restarted or its folder removed.
    std::vector<Row> Rows() { return RequestFile(bed_->DatabaseFile()).Rows(); }

    // en_US, made once for the suite.
    static std::locale* locale_;
    const std::shared_ptr<IdServerState> state_ = std::make_shared<IdServerState>();
    std::unique_ptr<IdentityTestBed> bed_;
    int beds_ = 0;
};

std::locale* IdentityRequestQueueTest::locale_ = nullptr;

// --- Sending and replies ---

TEST_F(IdentityRequestQueueTest, SendsOneGetWithTheLanguageAndFormHeadersAndNoBody) {
    auto module = StartBed();
    Configure("optedin");
    const auto request = bed_->Deliver(SyncRequest({{"crm", "a b"}}, 1));
    // The second answer comes after the reply was applied, so from here on the mid and the list of
    // sent requests can be read without more waiting.
    ASSERT_TRUE(WaitForResponses(2));
    const std::string mid = module->Fields().mid;
    ASSERT_EQ(mid.size(), 38u);
    const auto sent = RequestsOn("/id");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, SyncTarget(mid, "&d_cid_ic=crm%01a%20b%011"));
    EXPECT_EQ(sent[0].Header("Accept-Language"), "en-US");
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[0].body, "");
    const auto responses = bed_->Dispatched(kUpdated);
    EXPECT_EQ(responses[0]->GetPairID(), "");
    EXPECT_EQ(responses[1]->GetPairID(), request->GetResponsePairID());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(IdentityRequestQueueTest, RepliesUpdateTheVisitorAndEveryOneIsAnsweredUnpairedAndPaired) {
    struct Case {
        const char* body;
        std::string blob;
        std::string hint;
        int64_t ttl;
        bool global_opt_out;
    };
    // A missing ttl becomes 600 and a region of 0 is kept as "0". With error_msg, or without
    // d_mid, the blob is ignored. A d_optout list with any elements, even ones that are not
    // strings, opts out but still lets the blob through; an empty list does not opt out.
    // Unreadable or empty bodies count as replies without data.
    const std::vector<Case> cases = {
        {R"({"d_mid":"x","d_blob":"B","dcs_region":7,"id_sync_ttl":30})", "B", "7", 30, false},
        {R"({"d_mid":"x","dcs_region":0})", "", "0", 600, false},
        {R"({"error_msg":"e","d_mid":"x","d_blob":"B"})", "", "", 600, false},
        {R"({"d_blob":"B"})", "", "", 600, false},
        {R"({"d_optout":["everything"],"d_mid":"x","d_blob":"B"})", "B", "", 600, true},
        {R"({"d_optout":[1,{"a":2},null],"d_mid":"x","d_blob":"B"})", "B", "", 600, true},
        {R"({"d_optout":[],"d_mid":"x","d_blob":"B"})", "B", "", 600, false},
        {"not json", "", "", 600, false},
        {"{}", "", "", 600, false},
        {"[]", "", "", 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto module = StartBed();
        QueueReply({200, {}, c.body});
        Configure("optedin");
        // Taken before the request is delivered, so a last_sync of at least this value was set by
        // this reply. It is expected of the error and "not json" cases too.
        const int64_t start = TimeUtils::GetUnixTimeInSeconds();
        const auto request = bed_->Deliver(SyncRequest({{"crm", "a"}}));
        ASSERT_TRUE(WaitForResponses(2));

        const auto fields = module->Fields();
        EXPECT_EQ(fields.mid.size(), 38u) << "the reply's mid never replaces the module's";
        EXPECT_EQ(fields.blob, c.blob);
        EXPECT_EQ(fields.location_hint, c.hint);
        EXPECT_EQ(fields.ttl, c.ttl);
        EXPECT_GE(fields.last_sync, start);
        auto store = bed_->Store();
        // The default "<absent>" separates a missing key from a stored empty string: an empty blob
        // must leave no key behind. The default 0 for the ttl likewise keeps a missing key from
        // passing as 600.
        EXPECT_EQ(store->GetString("QUORVANEMOBILE_PERSISTED_MID_BLOB", "<absent>"), c.blob.empty() ? "<absent>" : c.blob);
        EXPECT_EQ(store->GetLong("QUORVANEMOBILE_VISITORID_TTL", 0), c.ttl);
        EXPECT_EQ(store->GetLong("QUORVANEMOBILE_VISITORID_SYNC", 0), fields.last_sync);

        const auto responses = bed_->Dispatched(kUpdated);
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_EQ(responses[0]->GetPairID(), "");
        EXPECT_EQ(responses[1]->GetPairID(), request->GetResponsePairID());
        EXPECT_EQ(responses[1]->GetData()->OptString("blob", ""), c.blob);
        EXPECT_EQ(responses[1]->GetData()->OptLong("lastsync", 0), fields.last_sync);

        // A global opt-out is not applied directly: the module asks for it with a configuration
        // update event that sets the privacy status, and sends that event once.
        const auto updates = bed_->Dispatched("Configuration Update From Identity Module");
        ASSERT_EQ(updates.size(), c.global_opt_out ? 1u : 0u);
        if (c.global_opt_out) {
            std::map<std::string, std::string> update;
            ASSERT_TRUE(updates[0]->GetData()->GetStringMap("config.update", update));
            EXPECT_EQ(update, (std::map<std::string, std::string>{{"global.privacy", "optedout"}}));
        }
    }
}

TEST_F(IdentityRequestQueueTest, AnErrorReplyMakesALocalMidOnlyWhenThereIsNone) {
    auto module = StartBed();
    auto reply = std::make_shared<IdentityObject>();
    reply->SetError("e");
    reply->SetBlob("B");
    // The module has no configuration here, so nothing is sent; the reply callback is called
    // directly. With the fields emptied, the first error reply must create a mid, and the second
    // must find it and leave it alone.
    module->SetSyncFields("", "", "");
    module->RunTask([&] { module->ParseIDsOnjsonResponseReceivedCallback(reply); });
    const std::string made = module->Fields().mid;
    EXPECT_EQ(made.size(), 38u);
    module->RunTask([&] { module->ParseIDsOnjsonResponseReceivedCallback(reply); });
    EXPECT_EQ(module->Fields().mid, made);
    EXPECT_EQ(module->Fields().blob, "");
}

TEST_F(IdentityRequestQueueTest, A503IsRetriedUnansweredWhileA404IsDroppedAndAnswered) {
    auto module = StartBed();
    Configure("optedin");
    // Only this one reply is queued, so the retry gets the default reply. That is why the blob is
    // "B7" afterwards.
    QueueReply({503, {}, ""});
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    ASSERT_TRUE(WaitForResponses(2));
    ASSERT_EQ(RequestsOn("/id").size(), 2u);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // One entry for the first attempt and one for the retry: no answer had gone out before
        // either arrived.
        EXPECT_EQ(state_->responses_at_arrival, (std::vector<size_t>{0, 0})) << "the 503 was answered";
    }
    EXPECT_EQ(module->Fields().blob, "B7");

    // The body would be a valid identity reply. The blob staying "B7" below shows that a 404's
    // body is not applied, although the request is answered like any other.
    QueueReply({404, {}, R"({"d_mid":"x","d_blob":"other"})"});
    const auto request = bed_->Deliver(SyncRequest({{"crm", "b"}}));
    ASSERT_TRUE(WaitForResponses(4));
    EXPECT_EQ(RequestsOn("/id").size(), 3u);
    EXPECT_EQ(bed_->Dispatched(kUpdated)[3]->GetPairID(), request->GetResponsePairID());
    EXPECT_EQ(module->Fields().blob, "B7");
    // Polled and not checked once, so the test does not depend on the row being deleted before the
    // answer is seen.
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
}

TEST_F(IdentityRequestQueueTest, ARefusedHttpUrlIsDroppedUnsentAndAnsweredWithOnlyItsHostInTheWarning) {
    // Started before the module, so that its start-up lines are searched as well.
    ScopedLogCapture log;
    auto module = StartBed();
    // With SSL off the stored URL begins with http, and the worker refuses it before anything is
    // sent.
    Configure("optedin", false);
    bed_->Deliver(SyncRequest({{"crm", "secret-id"}}));
    ASSERT_TRUE(WaitForResponses(2));
    EXPECT_TRUE(RequestsOn("/id").empty());
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
    const std::string mid = module->Fields().mid;
    std::vector<std::string> warnings;
    for (const auto& line : log.Lines()) {
        // Debug lines may hold the full URL. At other levels neither the customer identifier nor
        // the mid may appear.
        if (line.level == "debug") {
            continue;
        }
        EXPECT_EQ(line.message.find("secret-id"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(mid), std::string::npos) << line.message;
        if (line.message.find("refused") != std::string::npos) {
            warnings.push_back(line.message);
        }
    }
    // Compared as a whole list, so a second "refused" line would fail the test as well. The quoted
    // URL ends after the port, without path or query.
    EXPECT_EQ(warnings, std::vector<std::string>{"The identity request URL \"http://127.0.0.1:" +
                                                 std::to_string(Server().Port()) +
                                                 "\" is refused: the kit sends only https URLs; the request is "
                                                 "discarded"});
}

TEST_F(IdentityRequestQueueTest, WithoutANetworkServiceTheRequestIsDroppedAndAnswered) {
    StartBed();
    bed_->Services().SetNetworkService(nullptr);
    // StartBed has already started the module with its services, so a new run is needed for it to
    // start without the network service.
    bed_->Restart();
    Configure("optedin");
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    ASSERT_TRUE(WaitForResponses(2));
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
    EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(IdentityRequestQueueTest, WhenTheServerIsGoneTheRequestIsDroppedAndAnswered) {
    auto module = StartBed();
    // A failed connection is not treated like a 503: the request is dropped and answered without
    // waiting for the server to return.
    Server().Stop();
    Configure("optedin");
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    ASSERT_TRUE(WaitForResponses(2));
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
}

// --- The queue ---

TEST_F(IdentityRequestQueueTest, RowsHoldTheirColumnsAndRowsOfAnEarlierRunWaitForAnOptInThenGoFirst) {
    auto module = StartBed();
    Configure("optunknown");
    const auto first = bed_->Deliver(SyncRequest({{"crm", "a"}}));
    // The mid exists as soon as the request is stored, though nothing has been sent; the stored
    // URL already contains it.
    const std::string mid = module->Fields().mid;
    EXPECT_EQ(RequestFile(bed_->DatabaseFile()).Columns(),
              (std::vector<std::pair<std::string, std::string>>{{"ID", "INTEGER"},
                                                                {"URL", "TEXT"},
                                                                {"TIMESTAMP", "INTEGER"},
                                                                {"PAIR_ID", "TEXT"},
                                                                {"EVENT_NUMBER", "INTEGER"},
                                                                {"SSL", "INTEGER"}}));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].url, "https://" + Host() + SyncTarget(mid, "&d_cid_ic=crm%01a%010"));
    EXPECT_EQ(rows[0].timestamp, first->GetTimestamp().count() / 1000);
    EXPECT_EQ(rows[0].pair_id, first->GetResponsePairID());
    EXPECT_FALSE(rows[0].pair_id.empty());
    EXPECT_EQ(rows[0].event_number, first->GetEventNumber());
    EXPECT_EQ(rows[0].ssl, 1);

    // A new run: its rows are detached from the callers of the last run and
    // held until a configuration says opted in.
    module = bed_->Restart();
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].pair_id, "");
    EXPECT_EQ(rows[0].event_number, -1);
    // A negative check has to wait for a while: the 300 ms give a wrongly released row time to
    // reach the server.
    EXPECT_FALSE(Server().WaitForRequests(1, std::chrono::milliseconds(300)))
        << "sent before any configuration";
    Configure("optunknown");
    EXPECT_FALSE(Server().WaitForRequests(1, std::chrono::milliseconds(300))) << "sent under optunknown";
    const auto second = bed_->Deliver(SyncRequest({{"crm", "b"}}));
    EXPECT_EQ(Rows().size(), 2u);

    Configure("optedin");
    // Three answers and not four: the detached row has no caller left and gets the unpaired one
    // only, while the second request gets both.
    ASSERT_TRUE(WaitForResponses(3));
    const auto sent = RequestsOn("/id");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, SyncTarget(mid, "&d_cid_ic=crm%01a%010"));
    EXPECT_EQ(sent[1].target, SyncTarget(mid, "&d_cid_ic=crm%01b%010"));
    const auto responses = bed_->Dispatched(kUpdated);
    EXPECT_EQ(responses[0]->GetPairID(), "");
    EXPECT_EQ(responses[1]->GetPairID(), "");
    EXPECT_EQ(responses[2]->GetPairID(), second->GetResponsePairID());
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
}

TEST_F(IdentityRequestQueueTest, AnOptOutDeletesTheRowsAndALaterOptInSendsNothingOld) {
    auto module = StartBed();
    Configure("optunknown");
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    ASSERT_EQ(Rows().size(), 1u);
    Configure("optedout");
    // Checked without waiting, so the rows must be gone by the time the opt-out event has been
    // delivered.
    EXPECT_TRUE(Rows().empty());
    Configure("optedin");
    bed_->Deliver(SyncRequest({{"crm", "b"}}));
    // Rows are sent in order, so a surviving old row would have gone out before "b" and would show
    // up in the list below.
    ASSERT_TRUE(WaitForResponses(2));
    const auto sent = RequestsOn("/id");
    ASSERT_EQ(sent.size(), 1u);
    // Only the identifier part is compared, because the opt-out cleared the mid and "b" goes out
    // under a new one.
    EXPECT_NE(sent[0].target.find("d_cid_ic=crm%01b%010"), std::string::npos) << sent[0].target;
}

// The status becomes unknown while the worker sends an opted-in request: a
// request made under the new status before its response is heard waits for
// the opt-in, then goes once. The first request's answer is held until both
// are stored; once its row is gone the worker has decided about the second.
TEST_F(IdentityRequestQueueTest, ARequestMadeUnderUnknownWhileAnotherIsOutWaitsForTheOptIn) {
    auto first_asked = std::make_shared<Testing::Signal>();
    auto release_first = std::make_shared<Testing::Signal>();
    // Replaces the fixture's handler, so arrivals, answer counts and queued replies are not in use
    // in this test. The signals are shared pointers because the handler may outlive the test body.
    Server().SetHandler("/id", [first_asked, release_first](const TestHttpsServer::Request& request) {
        if (request.target.find("crm%01first") != std::string::npos) {
            first_asked->Notify();
            release_first->WaitFor();
        }
        return TestHttpsServer::Reply{200, {}, R"({"d_mid":"x","d_blob":"B7","id_sync_ttl":30})"};
    });
    auto module = StartBed();
    Configure("optedin");
    bed_->Deliver(SyncRequest({{"crm", "first"}}));
    ASSERT_TRUE(first_asked->WaitFor());
    // Publishes the new status without delivering its response event. The module reads
    // "optunknown" when it handles the next request, while the queue has not yet been told to
    // hold.
    bed_->SetConfiguration(ConfigData({{"global.privacy", "optunknown"}, {"orvanta.org", kOrg},
                                       {"orvanta.server", Host()}}));
    bed_->Deliver(SyncRequest({{"crm", "held"}}));

    release_first->Notify();
    const auto holds = [](const std::vector<Row>& rows, const std::string& part) {
        for (const auto& row : rows) {
            if (row.url.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return !holds(Rows(), "crm%01first"); }));
    EXPECT_TRUE(holds(Rows(), "crm%01held"));
    EXPECT_EQ(RequestsOn("/id").size(), 1u);

    // Now the status change is heard as an event, followed by the opt-in that releases the held
    // row.
    Configure("optunknown");
    Configure("optedin");
    ASSERT_TRUE(WaitFor([&] { return Rows().empty(); }));
    const auto sent = RequestsOn("/id");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].target.find("crm%01held"), std::string::npos) << sent[1].target;
}

TEST_F(IdentityRequestQueueTest, TwoRequestsGoStrictlyInOrderAndTheSecondWaitsOutTheFirstsRetryPause) {
    const std::chrono::milliseconds pause(400);
    auto module = StartBed(pause);
    Configure("optedin");
    QueueReply({503, {}, ""});
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    bed_->Deliver(SyncRequest({{"crm", "b"}}));
    // Two answers for each of two requests; the 503 adds none. The server sees three requests all
    // the same: "a", "a" again, then "b".
    ASSERT_TRUE(WaitForResponses(4));
    const auto sent = RequestsOn("/id");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].target.find("crm%01a"), std::string::npos);
    EXPECT_NE(sent[1].target.find("crm%01a"), std::string::npos);
    EXPECT_NE(sent[2].target.find("crm%01b"), std::string::npos);
    // Taken only after the waiting is over, because the handler needs the same mutex to reply.
    std::lock_guard<std::mutex> lock(state_->mutex);
    ASSERT_EQ(state_->arrivals.size(), 3u);
    EXPECT_GE(state_->arrivals[1] - state_->arrivals[0], pause);
    EXPECT_EQ(state_->responses_at_arrival[1], 0u) << "the 503 was answered";
}

TEST_F(IdentityRequestQueueTest, AnEmptyHostStoresNothing) {
    auto module = StartBed();
    const std::string empty;
    // The address of an empty string, not null, so Configure does not put in the local server.
    Configure("optedin", true, kOrg, &empty);
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    EXPECT_TRUE(Rows().empty());
    // The identifier is kept although there is no URL to send it to: only the request is left out,
    // not the change to the module.
    EXPECT_EQ(module->Fields().customer_ids.size(), 1u);
}

// --- The opt-out request ---

TEST_F(IdentityRequestQueueTest, TheOptOutGoesOverHttpsEvenWithSslOffAndClearsTheIdentifiers) {
    auto module = StartBed();
    Configure("optedin", false);
    // With SSL off this request is refused and never sent, but handling it gives the module the
    // mid that the opt-out needs.
    bed_->Deliver(SyncRequest({{"crm", "a"}}));
    ASSERT_TRUE(WaitForResponses(2));
    // Read before the opt-out, which clears it.
    const std::string mid = module->Fields().mid;
    ASSERT_EQ(mid.size(), 38u);
    Configure("optedout", false);
    // The opt-out does not pass through the stored rows, which the same event deletes, so its
    // arrival at the server is what is waited for. The server speaks HTTPS, so arriving also
    // proves the scheme.
    ASSERT_TRUE(WaitFor([&] { return !RequestsOn("/qoloptout.jpg").empty(); }));
    const auto sent = RequestsOn("/qoloptout.jpg");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/qoloptout.jpg?d_mid=" + mid + "&d_orgid=ORG%40A");
    const auto fields = module->Fields();
    EXPECT_EQ(fields.mid, "");
    EXPECT_TRUE(fields.customer_ids.empty());
}

TEST_F(IdentityRequestQueueTest, TheOptOutIsNotSentWithoutAMidOrAnOrganisationAndClearsTheIdentifiersAnyway) {
    // Finds the exact message logged when no opt-out URL can be built. It proves that the module
    // reached that decision, which a missing request alone would not.
    const auto url_was_empty = [](ScopedLogCapture& log) {
        for (const auto& line : log.Lines()) {
            if (line.message == "Could not send opt-out request as url is empty.") {
                return true;
            }
        }
        return false;
    };
    {
        SCOPED_TRACE("no mid");
        ScopedLogCapture log;
        auto module = StartBed();
        Configure("optedout");
        EXPECT_TRUE(url_was_empty(log));
        EXPECT_EQ(module->Fields().mid, "");
    }
    {
        SCOPED_TRACE("no organisation");
        auto module = StartBed();
        Configure("optedin");
        bed_->Deliver(SyncRequest({{"crm", "a"}}));
        ASSERT_TRUE(WaitForResponses(2));
        ASSERT_EQ(module->Fields().mid.size(), 38u);
        // Opened after the mid exists, so the lines searched are those of the opt-out and not of
        // the request before it.
        ScopedLogCapture log;
        Configure("optedout", true, "");
        EXPECT_TRUE(url_was_empty(log));
        const auto fields = module->Fields();
        EXPECT_EQ(fields.mid, "");
        EXPECT_TRUE(fields.customer_ids.empty());
    }
    // Both beds use the same server, so this one check covers both cases. It needs no waiting,
    // since the log has already shown that no URL was built.
    EXPECT_TRUE(RequestsOn("/qoloptout.jpg").empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile
