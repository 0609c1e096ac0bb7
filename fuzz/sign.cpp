// Download-link signatures: a signature the server made for a path passes
// for that path and no other; any text a client puts in "sig" is refused
// with a reason unless it is such a signature.

#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "sign/sign.hpp"

using namespace pellix;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::UseFixedConfig();
    FuzzedDataProvider in(data, size);
    const std::string path = in.ConsumeRandomLengthString(100);
    const std::int64_t hours = in.ConsumeIntegral<std::int64_t>();
    const std::string sig = in.ConsumeRemainingBytesAsString();

    if (auto r = sign::Check(path, sig, true); !r) Require(!r.error().text.empty(), "a refusal says why", sig);

    const std::string made = sign::Gen(path, "", hours);
    Require(sign::Check(path, made, true).has_value(), "a fresh signature passes", path, made);
    Require(!sign::Check(path + "/", made, true).has_value(), "a signature passes for its own path only", path,
            made);
    Require(!sign::Check(path, made, true, "1:g").has_value(), "a signature passes under its own guard only", path,
            made);
    return 0;
}
