#include "util/allocator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace pellix::util {
namespace {

// Resident file-backed memory of this process, in kB.
long residentFileKb() {
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        long kb = 0;
        if (key == "RssFile:" && status >> kb) return kb;
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

struct Shape {
    virtual ~Shape() = default;
    virtual std::string Name() const = 0;
};
struct Square final : Shape {
    std::string Name() const override { return "square"; }
};
struct Circle final : Shape {
    std::string Name() const override { return "circle"; }
};

// Relocated pointers (a table of strings, a vtable) live in pages written at
// load time; dropping those would send them back to the file's unrelocated
// values.
const char* const kWords[] = {"alpha", "beta", "gamma"};

TEST(ReleaseStartupPages, DropsCodePagesAndKeepsRelocatedData) {
    // Read through volatile choices, so the compiler cannot fold them away.
    volatile int pick = 1;
    const std::unique_ptr<Shape> shape =
        pick == 0 ? std::unique_ptr<Shape>(std::make_unique<Circle>()) : std::make_unique<Square>();
    const long before = residentFileKb();
    ASSERT_GT(before, 0);

    ReleaseStartupPages();
    const long after = residentFileKb();

    EXPECT_LT(after, before) << "nothing read-only was let go";
    EXPECT_EQ(shape->Name(), "square");
    EXPECT_EQ(std::string(kWords[pick - 1]) + kWords[pick] + kWords[pick + 1], "alphabetagamma");
    // Everything still runs after the pages come back from the page cache.
    std::string grown;
    for (int i = 0; i < 1000; ++i) grown += std::to_string(i);
    EXPECT_EQ(grown.size(), 2890u);
}

}  // namespace
}  // namespace pellix::util
