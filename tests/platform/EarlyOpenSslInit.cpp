// A library that initialises OpenSSL when it is loaded, before the kit's
// libraries are, as a library an application links may do (cpp-httplib does
// it in a load-time constructor). OpenSSL then frees its tables from an exit
// handler of its own, which runs right after the kit's exit handler, whatever
// the kit asks of it later. The exit tests link it into a helper program; its
// clean-up hook prints a line, so that a test sees that OpenSSL's exit
// clean-up really ran in that process. After that clean-up the exit is held a
// moment, as other libraries' slow exit handlers may hold it, so that a kit
// thread that touches OpenSSL late does so before the process is gone.
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr char kCleanupLine[] = "OpenSSL exit clean-up ran\n";

void MarkOpenSslCleanup() {
    // Standard error may be all that still works this late in the exit.
    const ssize_t ignored = write(STDERR_FILENO, kCleanupLine, sizeof(kCleanupLine) - 1);
    (void)ignored;
}

void HoldTheExit() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

__attribute__((constructor)) void InitialiseOpenSslFirst() {
    // Registered before OpenSSL registers its clean-up, so it runs after it.
    std::atexit(&HoldTheExit);
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_atexit(&MarkOpenSslCleanup);
}

}  // namespace
