#pragma once
// Password hashes that cost an attacker memory as well as time: Argon2id
// (RFC 9106) in the PHC string form that other tools read,
// "$argon2id$v=19$m=7168,t=5,p=1$<salt>$<hash>" (base64 without padding).
// Stateless functions, safe to call from any thread; at most one hash per
// core is computed at once in the process (each holds its memory, 7 MiB,
// while it runs), further callers wait for a turn.

#include <string>
#include <string_view>

namespace pellix::util {

// The costs of new hashes: 7 MiB, five passes, one lane (as strong against
// guessing as 19 MiB and two passes, with less memory held by each sign-in
// in progress). About 25 ms on one core of the development machine; a
// stored hash keeps the costs it was made with, so changing them later
// leaves old hashes verifiable (and NeedsRehash says so).
struct Argon2Costs {
    unsigned memoryKiB = 7 * 1024;
    unsigned passes = 5;
    unsigned lanes = 1;
};

// A fresh random salt and the hash of password under it, as a PHC string.
std::string HashPassword(std::string_view password, Argon2Costs costs = {});

// Whether stored is an Argon2id PHC string (of any costs) this function can
// verify; anything else is some older form.
bool IsArgon2idHash(std::string_view stored);

// Whether password hashes to stored, an Argon2id PHC string. False for a
// stored text that does not parse or asks for absurd costs.
bool VerifyPassword(std::string_view stored, std::string_view password);

// Whether stored was made with other costs than costs (it should be made
// again at the next sign-in).
bool NeedsRehash(std::string_view stored, Argon2Costs costs = {});

}  // namespace pellix::util
