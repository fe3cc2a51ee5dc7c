// What a started kit costs while the application does (almost) nothing: the
// core with the identity, analytics and signal extensions, configured from a
// local HTTPS server, opted in, identifiers fetched, nothing to send.
//
// - BM_KitIdle: the kit left idle for 10 s (after 2 s to settle): context
//   switches a second of all its threads (from /proc/self/task/*/status),
//   CPU milliseconds a second (the process's CPU clock) and its share of one
//   core, and the number of threads. Each thread that woke is listed on
//   stderr with its name and count. Floor BM_FloorIdleTimer: a bare timer
//   thread waking every 100 ms and handing a task to a second thread.
// - BM_KitIdleBesideFloor: the idle kit and those two floor threads in the
//   same process over the same 10 s, each side's CPU time from its own
//   threads: the kit's CPU milliseconds a second, the floor's, and their
//   ratio.
// - BM_KitTrackingTenPerSecond: 100 actions tracked at 10 a second, each
//   delivered to the server: CPU milliseconds per 1,000 actions.
//
// The server runs in a child process forked before the first kit starts, so
// the process's CPU clock and task list hold the kit and the calling thread
// alone. Nothing leaves 127.0.0.1.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "BenchAnswer.h"
#include "BenchTempFolder.h"
#include "analytics/VKTAnalytics.h"
#include "identity/VKTIdentity.h"
#include "mobilecore/util/Log.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"
#include "signal/VKTSignal.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace {

using IdleClock = std::chrono::steady_clock;

constexpr char kIdleAppId[] = "idle-kit";
constexpr std::chrono::seconds kIdleSettle{2};
constexpr std::chrono::seconds kIdleWindow{10};
constexpr int kIdleTracks = 100;
constexpr std::chrono::milliseconds kIdleTrackGap{100};

// The local server, in a child process: its port and CA file, and a pipe whose
// closing tells the child to stop.
class ChildServer {
public:
    ChildServer() {
        int ready[2];
        int stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = fork();
        if (child_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            close(ready[0]);
            close(stop[1]);
            Serve(ready[1], stop[0]);
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        std::string answer;
        char buffer[512];
        ssize_t got = 0;
        while ((got = read(ready[0], buffer, sizeof(buffer))) > 0) {
            answer.append(buffer, static_cast<size_t>(got));
        }
        close(ready[0]);
        std::istringstream in(answer);
        in >> port_ >> ca_file_;
        if (port_ <= 0 || ca_file_.empty()) {
            throw std::runtime_error("the server did not start");
        }
    }

    ~ChildServer() {
        close(stop_);
        int status = 0;
        waitpid(child_, &status, 0);
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& CaFile() const { return ca_file_; }

private:
    static void Serve(int ready, int stop) {
        Testing::TestHttpsServer server;
        const std::string configuration = R"({"global.privacy": "optedin", "orvanta.org": "IDLE@Org", )"
                                          R"("orvanta.server": "127.0.0.1:PORT", "analytics.server": "127.0.0.1:PORT", )"
                                          R"("analytics.rsids": "suite1"})";
        // Answers the identity service and the analytics identifier request.
        server.SetHandler("/id", [](const Testing::TestHttpsServer::Request& request) {
            if (request.target.find("d_rtbd=") == std::string::npos) {
                return Testing::TestHttpsServer::Reply{200, {}, R"({"id": "3A1B2C3D4E5F6071-0F1E2D3C4B5A6978"})"};
            }
            return Testing::TestHttpsServer::Reply{
                200, {}, R"({"d_mid": "12345678901234567890123456789012345678", "d_blob": "idle-blob", )"
                         R"("dcs_region": 6, "id_sync_ttl": 604800})"};
        });
        server.SetReply("/b/ss/*", {200, {}, ""});
        server.Start();
        std::string served = configuration;
        const std::string port = std::to_string(server.Port());
        for (size_t at = served.find("PORT"); at != std::string::npos; at = served.find("PORT", at)) {
            served.replace(at, 4, port);
        }
        server.SetReply(std::string("/") + kIdleAppId + ".json", {200, {}, served});
        const std::string answer = port + " " + server.CaFile();
        if (write(ready, answer.data(), answer.size()) < 0) {
            _exit(1);
        }
        close(ready);
        char byte = 0;
        while (read(stop, &byte, 1) > 0) {
        }
        server.Stop();
    }

    pid_t child_ = -1;
    int stop_ = -1;
    int port_ = 0;
    std::string ca_file_;
};

ChildServer& IdleServer() {
    static ChildServer* server = new ChildServer();  // lives until exit
    return *server;
}

// One started, configured kit in a fresh folder.
class IdleKit {
public:
    IdleKit() {
        ChildServer& server = IdleServer();
        PlatformSettings::SetApplicationDirectory(folder_.Path() + "/app");
        PlatformSettings::SetCacheDirectory(folder_.Path() + "/cache");
        PlatformSettings::SetPreferencesDirectory(folder_.Path() + "/prefs");
        PlatformSettings::SetConfigurationHost(server.Host());
        PlatformSettings::SetIdentityServiceDefaultHost(server.Host());
        PlatformSettings::SetExtraCaFile(server.CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        Log::SetLogLevel(LoggingMode::ERROR_LOG);

        VKTIdentity::RegisterExtension();
        VKTAnalytics::RegisterExtension();
        VKTSignal::RegisterExtension();
        BenchAnswer started;
        VKTCore::Start([&started] { started.Set(); });
        if (!started.Wait(std::chrono::seconds(30))) {
            return;
        }
        VKTCore::ConfigureWithAppId(kIdleAppId);
        auto identified = std::make_shared<BenchAnswer>();
        VKTIdentity::GetOrvantaId([identified](const std::string&) { identified->Set(); });
        auto tracking = std::make_shared<BenchAnswer>();
        VKTAnalytics::GetTrackingIdentifier([tracking](const std::optional<std::string>&) { tracking->Set(); });
        ready_ = identified->Wait(std::chrono::seconds(30)) && tracking->Wait(std::chrono::seconds(30));
    }

    ~IdleKit() { MobileRarodezirCoreBridge::ResetInstance(); }

    bool Ready() const { return ready_; }

private:
    BenchTempFolder folder_;
    bool ready_ = false;
};

double ProcessCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Each live thread of this process: its name, context switches (voluntary:
// it waited; the rest: it was preempted), CPU clock ticks and CPU time so far.
struct ThreadSwitches {
    std::string name;
    long voluntary = 0;
    long switches = 0;
    long ticks = 0;
    double cpu_ns = 0;  // time on a CPU, from schedstat
};

std::map<std::string, ThreadSwitches> ReadThreadSwitches() {
    std::map<std::string, ThreadSwitches> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = entry.path().filename().string();
        ThreadSwitches thread;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, thread.name);
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            const bool voluntary = line.rfind("voluntary_ctxt_switches:", 0) == 0;
            if (voluntary || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                const long count = std::stol(line.substr(line.find(':') + 1));
                thread.switches += count;
                thread.voluntary += voluntary ? count : 0;
            }
        }
        // utime and stime, the 14th and 15th fields, after the name in brackets.
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) {
                thread.ticks += std::stol(field);
            }
        }
        std::ifstream schedstat(entry.path() / "schedstat");
        schedstat >> thread.cpu_ns;
        threads[tid] = thread;
    }
    return threads;
}

// A started kit, left to settle; none (and the benchmark marked) when it did
// not start.
std::unique_ptr<IdleKit> SettledKit(benchmark::State& state) {
    auto kit = std::make_unique<IdleKit>();
    if (!kit->Ready()) {
        state.SkipWithError("the kit did not start");
        return nullptr;
    }
    std::this_thread::sleep_for(kIdleSettle);
    return kit;
}

void BM_KitIdle(benchmark::State& state) {
    for (auto _ : state) {
        const auto kit = SettledKit(state);
        if (!kit) {
            return;
        }
        const auto before = ReadThreadSwitches();
        const double cpu_before = ProcessCpuMilliseconds();
        const auto start = IdleClock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const double seconds = std::chrono::duration<double>(IdleClock::now() - start).count();
        const double cpu = ProcessCpuMilliseconds() - cpu_before;
        const auto after = ReadThreadSwitches();
        state.SetIterationTime(seconds);

        long switches = 0;
        long voluntary = 0;
        const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        for (const auto& thread : after) {
            const auto was = before.find(thread.first);
            const ThreadSwitches none;
            const ThreadSwitches& old = was == before.end() ? none : was->second;
            const long woke = thread.second.switches - old.switches;
            switches += woke;
            voluntary += thread.second.voluntary - old.voluntary;
            if (woke > 0 || thread.second.ticks > old.ticks) {
                std::fprintf(stderr, "idle thread %s \"%s\": %ld switches (%ld waits), %.0f ms CPU in %.1f s\n",
                             thread.first.c_str(), thread.second.name.c_str(), woke,
                             thread.second.voluntary - old.voluntary,
                             static_cast<double>(thread.second.ticks - old.ticks) * tick_ms, seconds);
            }
        }
        state.counters["switches_per_s"] = static_cast<double>(switches) / seconds;
        state.counters["waits_per_s"] = static_cast<double>(voluntary) / seconds;
        state.counters["cpu_ms_per_s"] = cpu / seconds;
        state.counters["core_pct"] = cpu / seconds / 10.0;
        state.counters["threads"] = static_cast<double>(after.size());
    }
}

void BM_KitTrackingTenPerSecond(benchmark::State& state) {
    for (auto _ : state) {
        const auto kit = SettledKit(state);
        if (!kit) {
            return;
        }
        const double cpu_before = ProcessCpuMilliseconds();
        const auto start = IdleClock::now();
        for (int i = 0; i < kIdleTracks; ++i) {
            PlatformValue context_data = PlatformValue::Dictionary();
            context_data.Set(PlatformValue::Text("product.sku"), PlatformValue::Text("A " + std::to_string(i)));
            VKTCore::TrackAction("Buy", context_data);
            std::this_thread::sleep_until(start + kIdleTrackGap * (i + 1));
        }
        // The last hit leaves within a few milliseconds; the window closes one
        // gap after the last call.
        const double seconds = std::chrono::duration<double>(IdleClock::now() - start).count();
        const double cpu = ProcessCpuMilliseconds() - cpu_before;
        state.SetIterationTime(seconds);
        state.counters["cpu_ms_per_1000"] = cpu * 1000.0 / kIdleTracks;
        state.counters["core_pct"] = cpu / seconds / 10.0;
    }
}

// The floor of what the hub's design keeps: a timer thread that wakes every
// 100 ms and hands a task to a second thread through a condition, as the idle
// timer hands the idle pass to "EventHubMain": 20 wake-ups a second. Its
// threads are named "FloorTimer" and "FloorWorker".
class IdleFloor {
public:
    IdleFloor() {
        worker_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kFloorWorkerName);
            std::unique_lock<std::mutex> lock(mutex_);
            while (true) {
                worker_cv_.wait(lock, [this] { return stop_ || queued_ > 0; });
                if (stop_) {
                    return;
                }
                --queued_;
            }
        });
        timer_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kFloorTimerName);
            std::unique_lock<std::mutex> lock(mutex_);
            auto next = IdleClock::now();
            while (!stop_) {
                next += std::chrono::milliseconds(100);
                if (timer_cv_.wait_until(lock, next, [this] { return stop_; })) {
                    return;
                }
                ++queued_;
                worker_cv_.notify_one();
            }
        });
    }

    ~IdleFloor() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        timer_cv_.notify_one();
        worker_cv_.notify_one();
        timer_.join();
        worker_.join();
    }

    static bool IsFloorThread(const std::string& name) { return name == kFloorTimerName || name == kFloorWorkerName; }

private:
    static constexpr const char* kFloorTimerName = "FloorTimer";
    static constexpr const char* kFloorWorkerName = "FloorWorker";

    std::mutex mutex_;
    std::condition_variable timer_cv_;
    std::condition_variable worker_cv_;
    int queued_ = 0;     // guarded by mutex_
    bool stop_ = false;  // guarded by mutex_
    std::thread worker_;
    std::thread timer_;
};

void BM_FloorIdleTimer(benchmark::State& state) {
    for (auto _ : state) {
        IdleFloor floor;
        const double cpu_before = ProcessCpuMilliseconds();
        const auto start = IdleClock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const double seconds = std::chrono::duration<double>(IdleClock::now() - start).count();
        const double cpu = ProcessCpuMilliseconds() - cpu_before;
        state.SetIterationTime(seconds);
        state.counters["cpu_ms_per_s"] = cpu / seconds;
        state.counters["core_pct"] = cpu / seconds / 10.0;
    }
}

// The idle kit and the floor's two threads side by side in one process over
// the same 10 s, each measured by its own threads' CPU time (schedstat, in
// nanoseconds): what a wake-up costs on this machine moves a lot from run to
// run, and this way both sides pay the same.
void BM_KitIdleBesideFloor(benchmark::State& state) {
    for (auto _ : state) {
        const auto kit = SettledKit(state);
        if (!kit) {
            return;
        }
        IdleFloor floor;
        // The floor's first tick comes with its start; a tick later both run.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto before = ReadThreadSwitches();
        const auto start = IdleClock::now();
        std::this_thread::sleep_for(kIdleWindow);
        const double seconds = std::chrono::duration<double>(IdleClock::now() - start).count();
        const auto after = ReadThreadSwitches();
        state.SetIterationTime(seconds);

        // The benchmark's own thread reads the task list around the window;
        // that is neither side's.
        const std::string self = std::to_string(gettid());
        double kit_ns = 0;
        double floor_ns = 0;
        for (const auto& thread : after) {
            if (thread.first == self) {
                continue;
            }
            const auto was = before.find(thread.first);
            const double used = thread.second.cpu_ns - (was == before.end() ? 0.0 : was->second.cpu_ns);
            (IdleFloor::IsFloorThread(thread.second.name) ? floor_ns : kit_ns) += used;
        }
        state.counters["kit_cpu_ms_per_s"] = kit_ns / 1e6 / seconds;
        state.counters["floor_cpu_ms_per_s"] = floor_ns / 1e6 / seconds;
        state.counters["kit_vs_floor"] = floor_ns > 0 ? kit_ns / floor_ns : 0.0;
    }
}

BENCHMARK(BM_FloorIdleTimer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KitIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KitIdleBesideFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KitTrackingTenPerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();
