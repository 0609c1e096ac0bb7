// A PROPFIND of a large tree streams its answer: the server's memory grows
// by no more than a few megabytes, whatever the size of the tree, and a
// reader that takes it slowly holds no thread.

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "e2e/dav_e2e.hpp"
#include "support/raw_client.hpp"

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

std::size_t countResponses(const std::string& body) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = body.find("<D:response>", pos)) != std::string::npos; ++pos) ++n;
    return n;
}

class DavMemory : public DavE2E {
protected:
    // folders folders of 1,000 empty files under mnt/big.
    static void makeTree(int folders) {
        for (int d = 0; d < folders; ++d) {
            const fs::path dir = fs::path(mnt_) / "big" / ("d" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 1000; ++f) std::ofstream(dir / ("file-" + std::to_string(f) + ".txt"));
        }
    }
};

TEST_F(DavMemory, InfiniteDepthWalkOfAHundredThousandEntries) {
#if defined(__SANITIZE_THREAD__)
    // Its shadow memory hides what the walk holds, and the walk itself is
    // no concern of the race detector: it runs on one loop.
    GTEST_SKIP() << "peak RSS says nothing under ThreadSanitizer";
#endif
    makeTree(100);
    // A first, small walk brings the code paths and buffers in.
    ASSERT_EQ(dav("PROPFIND", "/dav/big/d0", {{"Depth", "1"}}).status, 207);
    const long before = peakRssKb(server_->Pid());
    ASSERT_GT(before, 0);

    auto all = dav("PROPFIND", "/dav/big", {{"Depth", "infinity"}});
    ASSERT_EQ(all.status, 207);
    EXPECT_EQ(countResponses(all.body), 1u + 100u + 100'000u);
    EXPECT_TRUE(all.body.ends_with("</D:multistatus>"));

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine, so the server's RSS
    // shows the sanitizer's bookkeeping rather than what the walk holds.
    GTEST_SKIP() << "peak RSS says nothing under AddressSanitizer";
#endif
    const long grown = peakRssKb(server_->Pid()) - before;
    EXPECT_LT(grown, 8 * 1024) << "peak RSS grew by " << grown << " kB";
}

// Readers that stop reading a long answer cost the server no thread, and
// others are answered meanwhile; one that leaves mid-answer costs nothing
// more, and one that reads on gets the whole document.
TEST_F(DavMemory, SlowReadersOfALongAnswerHoldNoThread) {
    makeTree(20);
    const std::string request = "PROPFIND /dav/big HTTP/1.1\r\nHost: x\r\nDepth: infinity\r\nAuthorization: " +
                                basic("admin", kAdminPassword) + "\r\n\r\n";
    ASSERT_EQ(dav("PROPFIND", "/dav/big/d0", {{"Depth", "0"}}).status, 207);
    const int threadsBefore = threadsOf(server_->Pid());

    constexpr int kReaders = 8;
    std::vector<std::unique_ptr<support::RawClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<support::RawClient>(server_->Port(), 4096));
        readers.back()->Send(request);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(threadsSettleBelow(server_->Pid(), threadsBefore + 2), threadsBefore + 2) << "stalled readers hold threads";
    EXPECT_EQ(dav("PROPFIND", "/dav/big/d1", {{"Depth", "0"}}).status, 207);

    for (int i = 1; i < kReaders; ++i) readers[i]->Close();
    auto whole = readers[0]->Read();
    EXPECT_EQ(whole.status, 207);
    EXPECT_EQ(countResponses(whole.body), 1u + 20u + 20'000u);
    EXPECT_TRUE(whole.body.ends_with("</D:multistatus>"));
}

}  // namespace
}  // namespace pellix::e2e
