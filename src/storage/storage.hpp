#pragma once
// The contract every storage engine implements, and the common base that
// holds an engine instance's record and settings.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/unique_fd.hpp"
#include "model/records.hpp"
#include "msg/fileinfo.hpp"
#include "storage/extra.hpp"
#include "storage/form.hpp"
#include "storage/snapshot.hpp"
#include "util/result.hpp"

namespace pellix::storage {

// Engines that can answer a single entry without listing its folder.
class Getter {
public:
    virtual ~Getter() = default;
    // path is standardized and begins with the mount path.
    virtual Result<msg::FileInfo> Get(const std::string& path) = 0;
};

// Direct engines that open an entry by its path in one step, for reads that
// need both the entry and its bytes: no look-up ahead of the open, and the
// entry described is the very file opened.
class Opener {
public:
    virtual ~Opener() = default;
    struct Opened {
        util::UniqueFd fd;
        bool isDir = false;
        bool isRegular = false;
        std::int64_t size = 0;
        util::Time modified;  // the instant, in UTC
        std::string name;     // the local file's name
    };
    // path is standardized and begins with the mount path. Failing tells
    // nothing: the caller looks the path up the usual way to learn why.
    virtual Result<Opened> Open(const std::string& path) = 0;
};

// Engines whose entries may be links to other entries of the same storage
// (a local directory with symbolic links in it). Safe to call from many
// threads at once: it reads the engine's settings snapshot only.
class LinkFollower {
public:
    virtual ~LinkFollower() = default;
    // The path below the storage's root that path leads to once every link
    // on its way is followed: rooted, "/" for the root itself. A path that
    // does not exist (yet) follows its deepest existing ancestor and keeps
    // the rest of its names. Fails when it leads outside the root or the
    // way cannot be read (a loop, a folder without permission). path is
    // standardized and begins with the mount path.
    virtual Result<std::string> FollowLinks(const std::string& path) = 0;
};

class Storage {
public:
    virtual ~Storage() = default;

    bool AllowCache() const { return !GetConfig().NoCache; }
    virtual const Config& GetConfig() const = 0;
    // A snapshot of the engine's record: a concurrent change replaces the
    // record, it never alters the one a reader holds.
    virtual std::shared_ptr<const model::Storage> GetData() const = 0;
    virtual ExtraItem& GetExtra() = 0;
    bool IsDirect() const { return GetConfig().Direct; }
    virtual Result<msg::LinkInfo> Link(const msg::Finfo& file) = 0;
    // Opens the local file a direct engine's link names, for reading, never
    // blocking on a named pipe. An engine whose files must stay below a root
    // opens beneath it, so the file served is the very file checked. The
    // error reads like the system's: "open <path>: <reason>".
    virtual Result<util::UniqueFd> OpenLink(const msg::LinkInfo& link);
    // dir's path is the virtual path; its file id may be known from the
    // parent's cached listing.
    virtual Result<std::vector<msg::FileInfo>> List(const msg::Finfo& dir) = 0;
    // Checks and prepares the storage once its record and settings are set.
    virtual Result<void> Mount() = 0;
    virtual void SetData(const model::Storage& record) = 0;
    virtual void SetStatus(std::string status) = 0;
    // Replaces the record's token in one step. Gives the record as it now is
    // when the token changed, nothing when it already was this token.
    virtual std::optional<model::Storage> ExchangeToken(const std::string& token) = 0;
    // Gives a record just stored the id the database assigned it, in one
    // step that keeps the rest (a token renewed meanwhile included). Gives
    // the record as it now is.
    virtual model::Storage AssignId(std::uint64_t id) = 0;

    virtual Getter* AsGetter() { return nullptr; }
    virtual Opener* AsOpener() { return nullptr; }
    virtual LinkFollower* AsLinkFollower() { return nullptr; }

    // Names this instance with its present record and settings: a new value,
    // never used before by any instance, each time it is given a record
    // (SetData). What is cached of a storage is keyed by it, so listings and
    // links of an earlier configuration, or of another storage at the same
    // mount path, are never served.
    std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

protected:
    void NextGeneration();

private:
    std::atomic<std::uint64_t> generation_{0};
};

// Record and settings handling shared by every engine. E is the engine's
// settings record (see Settings).
template <class E>
class Base : public Storage {
public:
    explicit Base(Config config) : config_(std::move(config)) {}

    const Config& GetConfig() const final { return config_; }
    std::shared_ptr<const model::Storage> GetData() const final { return record_.Load(); }
    ExtraItem& GetExtra() final { return extra_; }
    void SetData(const model::Storage& record) final {
        record_.Store(record);
        NextGeneration();
    }
    void SetStatus(std::string status) final {
        record_.Update([&](model::Storage& r) {
            r.SetStatus(std::move(status));
            return true;
        });
    }
    std::optional<model::Storage> ExchangeToken(const std::string& token) final {
        bool changed = false;
        std::shared_ptr<const model::Storage> now = record_.Update([&](model::Storage& r) {
            if (r.Token == token) return false;
            r.Token = token;
            changed = true;
            return true;
        });
        if (!changed) return std::nullopt;
        return *now;
    }
    model::Storage AssignId(std::uint64_t id) final {
        return *record_.Update([&](model::Storage& r) {
            r.ID = id;
            return true;
        });
    }

protected:
    // The settings as they are now; hold the snapshot for a whole operation.
    std::shared_ptr<const E> CurrentExtra() const { return extra_.Get(); }

private:
    const Config config_;
    Snapshot<model::Storage> record_;
    Settings<E> extra_;
};

// Settings of engines that have none.
struct NoExtra {
    static std::span<const Field<NoExtra>> Fields() { return {}; }
};

}  // namespace pellix::storage
