#pragma once
// The throttles of password guessing the server keeps, one per kind of
// password. Built once at start (main.cpp) with the policy of config.ini
// and handed to the routes that take passwords; the counts live as long as
// the process.

#include "logic/sign_in_throttle.hpp"

namespace pellix::logic {

// Safe to share between threads: each throttle guards its own tables.
struct GuessThrottles {
    explicit GuessThrottles(const SignInThrottle::Policy& policy) : signIns(policy), folderPasswords(policy) {}

    SignInThrottle signIns;          // account passwords: the JSON sign-in and WebDAV's Basic sign-in
    SignInThrottle folderPasswords;  // folder passwords sent with /file/list and /file/get
};

}  // namespace pellix::logic
