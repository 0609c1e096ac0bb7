#pragma once
// Shared by the download decision tests and the download sender tests: the
// storage fixture plus a local-disk storage mounted at "/docs" that holds
// "a.txt" ("hello"), "big.bin" (40,000 patterned bytes) and the folder "sub".

#include <gtest/gtest.h>

#include <string>

#include "conf/conf.hpp"
#include "engines/native/native.hpp"
#include "logic/preferences.hpp"
#include "unit/logic/storages_fixture.hpp"
#include "util/json.hpp"

namespace pellix::logic::testing {

// "abc…xyzabc…" of length n: a wrong offset in a range shows at once.
inline std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

class DocsFixture : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        conf::AppConf.Secure.SignKey = "test-sign-key";
        ASSERT_TRUE(checkDefaultPreference());
        root = dir / "root";
        dir.Write("root/docs/a.txt", "hello");
        dir.Write("root/docs/big.bin", pattern(40000));
        dir.Mkdir("root/docs/sub");
        model::Storage r;
        r.MountPath = "/docs";
        r.Engine = "native";
        r.Extra = util::DumpJson(util::Json{{"root_path", root + "/docs"}});
        r.Status = "work";
        ASSERT_TRUE(initStorage(native::New(), r));
    }

    std::string root;
};

}  // namespace pellix::logic::testing
