#pragma once
// Shared by the storage lifecycle and tree tests: a real database file in a
// temporary directory, a counting engine registered under a test-only name,
// a hand-moved clock for the process cache, and log capture.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <array>
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "logic/init.hpp"
#include "logic/registry.hpp"
#include "logic/storages.hpp"
#include "log/log.hpp"
#include "memcache/memcache.hpp"
#include "model/db.hpp"
#include "support/scratch_dir.hpp"

namespace pellix::logic::testing {

struct CountingExtra {
    std::string Name;
    bool FailMount = false;
    std::int64_t ExpireSeconds = 0;
    std::string MountToken;  // signs in when mounted, as a remote engine does

    static std::span<const storage::Field<CountingExtra>> Fields() {
        static constexpr std::array<storage::Field<CountingExtra>, 4> fields{{
            {{.key = "name"}, &CountingExtra::Name},
            {{.key = "fail_mount"}, &CountingExtra::FailMount},
            {{.key = "expire_seconds"}, &CountingExtra::ExpireSeconds},
            {{.key = "mount_token"}, &CountingExtra::MountToken},
        }};
        return fields;
    }
};

// A cached remote-like engine: every folder holds the folder "sub" and the
// file "f.txt", each with a file id derived from its path; a folder named
// "broken" fails to list. It counts what the tree asks of it.
class Counting final : public storage::Base<CountingExtra> {
public:
    static constexpr const char* kName = "counting";
    explicit Counting(bool noCache = false)
        : Base(storage::Config{.Name = noCache ? "counting-nocache" : kName, .NoCache = noCache}) {}

    Result<void> Mount() override {
        ++mounts;
        if (CurrentExtra()->FailMount) return Fail("counting mount failed");
        if (!CurrentExtra()->MountToken.empty()) SyncUpdateStorage(*this, CurrentExtra()->MountToken);
        return {};
    }
    Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) override {
        ++lists;
        {
            std::lock_guard lock(mu);
            listedIds.push_back(dir.GetFileId());
        }
        if (dir.GetPath().ends_with("/broken")) return Fail("listing failed");
        std::vector<msg::FileInfo> out(2);
        out[0].Name = "f.txt";
        out[0].Size = 3;
        out[1].Name = "sub";
        out[1].IsFolder = true;
        for (auto& f : out) {
            f.Path = dir.GetPath() + "/" + f.Name;
            f.FileId = "id:" + f.Path;
        }
        return out;
    }
    Result<msg::LinkInfo> Link(const msg::Finfo& file) override {
        ++links;
        return msg::LinkInfo{.Url = "https://cdn.example/" + file.GetFileId(),
                             .Expire = std::chrono::seconds(CurrentExtra()->ExpireSeconds)};
    }

    std::vector<std::string> ListedIds() {
        std::lock_guard lock(mu);
        return listedIds;
    }

    std::atomic<int> mounts{0}, lists{0}, links{0};

private:
    std::mutex mu;
    std::vector<std::string> listedIds;
};

// Collects what a logging handle writes, at every level, while it lives.
class LogCapture {
public:
    explicit LogCapture(spdlog::logger& logger)
        : logger_(logger), sinks_(logger.sinks()), level_(logger.level()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink->set_pattern("%l\t%v");
        logger.sinks() = {sink};
        logger.set_level(spdlog::level::debug);
    }
    ~LogCapture() {
        logger_.sinks() = sinks_;
        logger_.set_level(level_);
    }
    std::string Text() const { return out_.str(); }

private:
    spdlog::logger& logger_;
    std::vector<spdlog::sink_ptr> sinks_;
    spdlog::level::level_enum level_;
    std::ostringstream out_;
};

class ManualClock {
public:
    void Advance(std::chrono::nanoseconds d) { offset_ += d.count(); }
    std::function<memcache::Clock::time_point()> Fn() {
        return [this] { return start_ + std::chrono::nanoseconds(offset_.load()); };
    }

private:
    const memcache::Clock::time_point start_ = memcache::Clock::now();
    std::atomic<std::int64_t> offset_{0};
};

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEngines();
        RegisterEngine([] { return std::make_shared<Counting>(); });
        RegisterEngine([] { return std::make_shared<Counting>(true); });
        unmountAll();
        memcache::Shared().Clear();
        memcache::Shared().SetClock(clock.Fn());
        auto opened = model::OpenDb(dir / "test.db");
        ASSERT_TRUE(opened) << opened.error().text;
    }
    void TearDown() override {
        unmountAll();
        memcache::Shared().Clear();
        memcache::Shared().SetClock(nullptr);
        model::CloseDb();
    }

    // A stored record, written to the database.
    model::Storage stored(std::string mountPath, std::string engine, std::string extra, bool disabled = false,
                          std::string status = "work") {
        model::Storage s;
        s.MountPath = std::move(mountPath);
        s.Engine = std::move(engine);
        s.Extra = std::move(extra);
        s.Disabled = disabled;
        s.Status = std::move(status);
        EXPECT_TRUE(model::Insert(s));
        return s;
    }

    // Mounts a counting engine at mountPath without storing it.
    std::shared_ptr<Counting> mountCounting(const std::string& mountPath, bool noCache = false,
                                            std::string extra = "{}") {
        auto c = std::make_shared<Counting>(noCache);
        model::Storage r;
        r.MountPath = mountPath;
        r.Engine = c->GetConfig().Name;
        r.Extra = std::move(extra);
        r.Status = "work";
        EXPECT_TRUE(initStorage(c, r));
        return c;
    }

    static std::shared_ptr<Counting> counting(const std::string& mountPath) {
        auto s = mountedAt(mountPath);
        return std::dynamic_pointer_cast<Counting>(s);
    }

    ::pellix::testing::ScratchDir dir;
    ManualClock clock;
};

}  // namespace pellix::logic::testing
