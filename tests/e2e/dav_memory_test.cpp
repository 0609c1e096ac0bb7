// A PROPFIND of a large tree streams its answer: the server's memory grows
// by no more than a few megabytes, whatever the size of the tree.

#include <fstream>

#include "e2e/dav_e2e.hpp"

namespace pellix::e2e {
namespace {

// The peak resident set of a process, in kB.
long peakRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

class DavMemory : public DavE2E {};

TEST_F(DavMemory, InfiniteDepthWalkOfAHundredThousandEntries) {
    // 100 folders of 1,000 empty files.
    for (int d = 0; d < 100; ++d) {
        const fs::path dir = fs::path(mnt_) / "big" / ("d" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < 1000; ++f) std::ofstream(dir / ("file-" + std::to_string(f) + ".txt"));
    }
    // A first, small walk brings the code paths and buffers in.
    ASSERT_EQ(dav("PROPFIND", "/dav/big/d0", {{"Depth", "1"}}).status, 207);
    const long before = peakRssKb(server_->Pid());
    ASSERT_GT(before, 0);

    auto all = dav("PROPFIND", "/dav/big", {{"Depth", "infinity"}});
    ASSERT_EQ(all.status, 207);
    std::size_t responses = 0;
    for (std::size_t pos = 0; (pos = all.body.find("<D:response>", pos)) != std::string::npos; ++pos) ++responses;
    EXPECT_EQ(responses, 1u + 100u + 100'000u);
    EXPECT_TRUE(all.body.ends_with("</D:multistatus>"));

    const long grown = peakRssKb(server_->Pid()) - before;
    EXPECT_LT(grown, 8 * 1024) << "peak RSS grew by " << grown << " kB";
}

}  // namespace
}  // namespace pellix::e2e
