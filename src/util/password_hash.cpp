#include "util/password_hash.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "util/base64.hpp"

namespace pellix::util {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::string_view kPrefix = "$argon2id$v=19$";
// Costs a stored string may ask for: a row edited to ask for gigabytes must
// not take the server's memory.
constexpr unsigned kMaxMemoryKiB = 256 * 1024;
constexpr unsigned kMaxPasses = 16;
constexpr unsigned kMaxLanes = 8;
// Hashes computed at once: one per core. Each holds its memory while it
// runs and keeps a core busy; sign-ins beyond this wait rather than add
// memory and share the cores.
std::counting_semaphore<> gHashSlots(std::max(1u, std::thread::hardware_concurrency()));

// The working memory straight from the kernel and back to it: freed through
// malloc it would stay in an arena (glibc raises its mmap threshold after
// the first such block is freed), 7 MiB resident after one sign-in.
int mapBlocks(std::uint8_t** memory, std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    *memory = static_cast<std::uint8_t*>(p);
    return ARGON2_OK;
}

void unmapBlocks(std::uint8_t* memory, std::size_t bytes) { ::munmap(memory, bytes); }

// The kernel's generator, as util/random: OpenSSL's would load its provider
// machinery (about 2 MB resident) for sixteen bytes.
bool randomBytes(std::string& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

struct Parsed {
    Argon2Costs costs;
    std::string salt;
    std::string hash;
};

// PHC strings write base64 without its padding.
std::string encodeUnpadded(std::string_view bytes) {
    std::string text = EncodeBase64(bytes, Base64::Standard);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::optional<std::string> decodeUnpadded(std::string_view text) {
    std::string padded(text);
    while (padded.size() % 4 != 0) padded += '=';
    auto bytes = DecodeBase64(padded, Base64::Standard);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// "name=<digits>" at the front of text, consumed.
std::optional<unsigned> takeCost(std::string_view& text, std::string_view name) {
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '=') return std::nullopt;
    text.remove_prefix(name.size() + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

std::optional<Parsed> parse(std::string_view stored) {
    if (!stored.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = stored.substr(kPrefix.size());
    Parsed p;
    auto m = takeCost(rest, "m");
    if (!m || !rest.starts_with(',')) return std::nullopt;
    rest.remove_prefix(1);
    auto t = takeCost(rest, "t");
    if (!t || !rest.starts_with(',')) return std::nullopt;
    rest.remove_prefix(1);
    auto lanes = takeCost(rest, "p");
    if (!lanes || !rest.starts_with('$')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    auto salt = decodeUnpadded(rest.substr(0, dollar));
    auto hash = decodeUnpadded(rest.substr(dollar + 1));
    if (!salt || !hash || salt->size() < 8 || hash->size() < 16) return std::nullopt;
    if (*m > kMaxMemoryKiB || *t == 0 || *t > kMaxPasses || *lanes == 0 || *lanes > kMaxLanes) return std::nullopt;
    p.costs = {*m, *t, *lanes};
    p.salt = std::move(*salt);
    p.hash = std::move(*hash);
    return p;
}

// The raw hash of password under salt, or nullopt when Argon2 refuses
// (memory too small for the lanes, no memory to be had).
std::optional<std::string> compute(std::string_view password, std::string_view salt, const Argon2Costs& costs,
                                   std::size_t length) {
    std::string out(length, '\0');
    // argon2 takes non-const pointers but writes to neither the password nor
    // the salt (ARGON2_DEFAULT_FLAGS: no clearing).
    argon2_context ctx{};
    ctx.out = reinterpret_cast<std::uint8_t*>(out.data());
    ctx.outlen = static_cast<std::uint32_t>(length);
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = reinterpret_cast<std::uint8_t*>(const_cast<char*>(salt.data()));
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = costs.passes;
    ctx.m_cost = costs.memoryKiB;
    ctx.lanes = costs.lanes;
    ctx.threads = 1;  // one core per sign-in: the others serve requests
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = mapBlocks;
    ctx.free_cbk = unmapBlocks;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    gHashSlots.acquire();
    const int rc = argon2id_ctx(&ctx);
    gHashSlots.release();
    if (rc != ARGON2_OK) return std::nullopt;
    return out;
}

}  // namespace

std::string HashPassword(std::string_view password, Argon2Costs costs) {
    std::string salt(kSaltBytes, '\0');
    if (!randomBytes(salt)) return {};
    auto hash = compute(password, salt, costs, kHashBytes);
    if (!hash) return {};
    std::string text(kPrefix);
    text += "m=" + std::to_string(costs.memoryKiB) + ",t=" + std::to_string(costs.passes) +
            ",p=" + std::to_string(costs.lanes) + "$";
    text += encodeUnpadded(salt) + "$" + encodeUnpadded(*hash);
    return text;
}

bool IsArgon2idHash(std::string_view stored) { return parse(stored).has_value(); }

bool VerifyPassword(std::string_view stored, std::string_view password) {
    auto p = parse(stored);
    if (!p) return false;
    auto hash = compute(password, p->salt, p->costs, p->hash.size());
    return hash && CRYPTO_memcmp(hash->data(), p->hash.data(), hash->size()) == 0;
}

bool NeedsRehash(std::string_view stored, Argon2Costs costs) {
    auto p = parse(stored);
    return !p || p->costs.memoryKiB != costs.memoryKiB || p->costs.passes != costs.passes ||
           p->costs.lanes != costs.lanes;
}

}  // namespace pellix::util
