// A symbolic link of a local storage swapped between a file inside the root
// and one outside it while it is downloaded: whatever instant the swap
// hits, no byte of the outside file is ever served.

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "e2e/api_e2e.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace pellix::e2e {
namespace {

class LinkSwapE2E : public ApiE2E {};

TEST_F(LinkSwapE2E, LinkSwappedDuringDownloadsNeverServesOutside) {
    support::TempDir dir;
    // Both files of one size, so only their bytes tell them apart.
    const std::string inside(4096, 'i');
    dir.Write("root/inside.txt", inside);
    dir.Write("outside/config.ini", std::string(4096, 'S'));
    const std::string root = dir / "root";
    const std::string link = root + "/swap";
    const std::string staged = root + "/swap.next";
    // Absolute links, which the kernel's one-call look-up beneath the root
    // refuses, so each download takes the component walk.
    const std::string targets[] = {root + "/inside.txt", dir / "outside/config.ini"};
    ASSERT_EQ(::symlink(targets[0].c_str(), link.c_str()), 0);
    mountLocal("/race", root);
    json entry = ok(post("/file/get", {{"rpath", "/race/swap"}, {"password", ""}}, admin_));
    const std::string raw = entry["raw_url"].get<std::string>().substr(server_->BaseUrl().size());
    const support::HeaderList davAuth = {
        {"Authorization", "Basic " + util::EncodeBase64(std::string("admin:") + kAdminPassword, util::Base64::Standard)}};

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        for (unsigned i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            ::unlink(staged.c_str());
            if (::symlink(targets[i % 2].c_str(), staged.c_str()) == 0) ::rename(staged.c_str(), link.c_str());
        }
    });
    int served = 0, refused = 0, leaked = 0;
    support::HttpClient client = server_->Client();
    for (int i = 0; i < 6000; ++i) {
        const bool viaDav = i % 3 == 2;
        support::HttpResponse r = viaDav ? client.Get("/dav/race/swap", davAuth) : client.Get(raw);
        if (r.body.find("SSSS") != std::string::npos) {
            ++leaked;
        } else if (r.status == 200 && r.body == inside) {
            ++served;
        } else {
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0);
    // Both sides of the swap were met, or the race was never run.
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace pellix::e2e
