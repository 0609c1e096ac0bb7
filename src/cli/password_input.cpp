/*
 * Reads a new password from standard input, as one plain line when piped or as two matching lines
 * with echo off on a terminal. A guard object hides the typing and puts back the terminal and
 * signal handlers on every return path.
 */
#include "cli/password_input.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pellix::cli {
namespace {

constexpr std::size_t kMaxPassword = 1024;

// Global because a signal handler receives only the signal number, yet has to restore these
// settings.
termios savedTerminal;

// Ctrl-C while echo is off must not leave the terminal without echo.
void restoreTerminalAndDie(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Echo off for as long as it lives.
class HiddenInput {
public:
    HiddenInput() {
        if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Still echoes the line end, so the next prompt starts on its own line.
        quiet.c_lflag |= ECHONL;
        // The handlers go in before echo is turned off, leaving no moment when a signal could end
        // the process with echo disabled.
        oldInt_ = ::signal(SIGINT, restoreTerminalAndDie);
        oldTerm_ = ::signal(SIGTERM, restoreTerminalAndDie);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        ::signal(SIGINT, oldInt_);
        ::signal(SIGTERM, oldTerm_);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    bool active_ = false;
    sighandler_t oldInt_ = SIG_DFL;
    sighandler_t oldTerm_ = SIG_DFL;
};

// One line without its line end; stops at end of input.
Result<std::string> readLine() {
    std::string line;
    for (;;) {
        char ch = 0;
        // One byte at a time, so nothing past the line end is consumed.
        const ssize_t n = ::read(STDIN_FILENO, &ch, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot read standard input");
        }
        if (n == 0 || ch == '\n') break;
        // Tested before appending, so exactly 1024 bytes are accepted.
        if (line.size() >= kMaxPassword) return Fail("the password is longer than 1024 bytes");
        line += ch;
    }
    // A line ending in CR LF gives the same password as one ending in LF.
    if (line.ends_with('\r')) line.pop_back();
    // Unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for control characters.
    for (unsigned char ch : line) {
        if (ch < 0x20 || ch == 0x7f) return Fail("the password holds a control character");
    }
    return line;
}

}  // namespace

Result<std::string> ReadNewPassword() {
    if (!::isatty(STDIN_FILENO)) return readLine();

    HiddenInput hidden;
    std::fputs("New password for \"admin\" (empty for a random one): ", stderr);
    std::fflush(stderr);
    auto first = readLine();
    if (!first) return first;
    // An empty first line asks for a random password, so there is nothing to confirm.
    if (first->empty()) return first;
    std::fputs("The same password again: ", stderr);
    std::fflush(stderr);
    auto second = readLine();
    if (!second) return second;
    if (*first != *second) return Fail("the two passwords differ");
    return first;
}

}  // namespace pellix::cli
