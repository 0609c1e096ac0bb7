/*
 * Carries out LOCK and UNLOCK against the lock system in LockEnv. handleLock settles the lifetime
 * first, then reads the body, whose absence decides between refreshing the lock named in "If" and
 * creating one at the request's path. Both branches fill the same token and details, from which
 * writeLockInfo builds the answer. handleUnlock finds its lock through the Lock-Token header.
 * Failures come back as an Outcome for the caller to send, while a successful LOCK writes its own
 * answer.
 */
#include "webdav/lock_method.hpp"

#include <chrono>
#include <utility>

#include "webdav/handler_path.hpp"
#include "webdav/lock_headers.hpp"
#include "webdav/xml/reader.hpp"
#include "webdav/xml/writer.hpp"

namespace pellix::webdav {

namespace {

std::unexpected<Outcome> failed(int status, std::string_view error) {
    return std::unexpected(outcome(status, error));
}

std::unexpected<Outcome> xmlFailed(const xml::Failure& f) {
    // A body cut off in the middle gets this code's own message; other XML failures pass on the
    // reader's text.
    if (f.kind == xml::FailureKind::EndOfInput) return failed(400, kErrInvalidLockInfo);
    return failed(400, f.text);
}

// Calls onChild with each child element's start token of the element whose
// start was just read; onChild reads the child up to its end.
template <class F>
xml::XmlResult<void> eachChild(xml::Reader& r, F&& onChild) {
    for (;;) {
        auto t = r.NextSignificant();
        if (!t) return std::unexpected(t.error());
        // This end belongs to the parent only because onChild has consumed the child's own end. A
        // callback that returned early would make the loop stop at the child's end instead.
        if (t->IsEnd()) return {};
        if (t->IsStart()) {
            if (auto done = onChild(*t); !done) return done;
        }
    }
}

// Marks flag when the child is named local, and reads past it.
xml::XmlResult<void> markChild(xml::Reader& r, const xml::Token& child, std::string_view local, bool& flag) {
    if (child.name.Local == local) flag = true;
    // Skips whether or not the name matched, which keeps the promise eachChild relies on.
    return r.Skip();
}

// Token and root go into the answer as they are unless they hold a
// character XML gives a meaning.
std::string escape(std::string_view s) {
    if (s.find_first_of("\"&'<>") == std::string_view::npos) return std::string(s);
    return xml::Escape(s);
}

}  // namespace

std::expected<std::optional<lockInfo>, Outcome> readLockInfo(http::BodyReader& body) {
    xml::Reader r([&body](char* buf, std::size_t n) { return body.Read(buf, n); });
    auto root = r.NextSignificant();
    if (!root) {
        // Only a body of zero bytes means a refresh. One holding just blanks also reaches the end
        // of input, but its bytes were counted, so it gets 400.
        if (root.error().kind == xml::FailureKind::EndOfInput && r.BytesRead() == 0) return std::nullopt;
        return xmlFailed(root.error());
    }
    // Only the local name is compared, so any namespace prefix is accepted.
    if (!root->IsStart() || root->name.Local != "lockinfo") {
        return failed(400, "xml: expected element <lockinfo>, have <" + root->name.Local + ">");
    }

    lockInfo li;
    auto read = eachChild(r, [&](const xml::Token& child) -> xml::XmlResult<void> {
        const std::string& name = child.name.Local;
        if (name == "lockscope") {
            return eachChild(r, [&](const xml::Token& scope) {
                // Any scope other than "shared" goes through the second call, which sets the flag
                // for "exclusive" and merely skips unknown names.
                if (scope.name.Local == "shared") return markChild(r, scope, "shared", li.Shared);
                return markChild(r, scope, "exclusive", li.Exclusive);
            });
        }
        if (name == "locktype") {
            return eachChild(r, [&](const xml::Token& type) { return markChild(r, type, "write", li.Write); });
        }
        if (name == "owner") {
            auto inner = r.InnerXML(child);
            if (!inner) return std::unexpected(inner.error());
            li.Owner = std::move(*inner);
            return {};
        }
        return r.Skip();
    });
    if (!read) return xmlFailed(read.error());

    // Runs after the whole body is read, so malformed XML gets 400 before this 501. A lockinfo
    // with no children ends here too, as does one naming both scopes.
    if (!li.Exclusive || li.Shared || !li.Write) return failed(501, kErrUnsupportedLockInfo);
    return li;
}

std::string writeLockInfo(std::string_view token, const LockDetails& details) {
    std::string timeout = "Infinite";
    // A negative duration stands for a lock without expiry and keeps "Infinite"; 600 seconds gives
    // "Second-600".
    if (details.Duration >= LockDuration::zero()) timeout = "Second-" + std::to_string(details.Duration.count());
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "<D:prop xmlns:D=\"DAV:\"><D:lockdiscovery><D:activelock>\n";
    out += "\t<D:locktype><D:write/></D:locktype>\n";
    out += "\t<D:lockscope><D:exclusive/></D:lockscope>\n";
    out += "\t<D:depth>";
    out += details.ZeroDepth ? "0" : "infinity";
    out += "</D:depth>\n";
    // The owner is already XML, kept as the client sent it; escaping it would turn its elements
    // into plain text.
    out += "\t<D:owner>" + details.OwnerXML + "</D:owner>\n";
    out += "\t<D:timeout>" + timeout + "</D:timeout>\n";
    out += "\t<D:locktoken><D:href>" + escape(token) + "</D:href></D:locktoken>\n";
    out += "\t<D:lockroot><D:href>" + escape(details.Root) + "</D:href></D:lockroot>\n";
    out += "</D:activelock></D:lockdiscovery></D:prop>";
    return out;
}

namespace {

// The life a LOCK gets: what it asks for within the bound, the default when
// it asks for nothing.
std::expected<LockDuration, Outcome> lockLife(const LockEnv& env, std::string_view header) {
    if (header.empty()) return env.defaultLife;
    auto asked = parseTimeout(header);
    if (!asked) return std::unexpected(outcome(400, asked.error().text));
    // A negative longestLife means no bound. With a bound of 3600 seconds, "Second-7200" and
    // "Infinite" both become 3600, while "Second-60" stays 60. The default returned above does not
    // pass through this clamp.
    if (env.longestLife >= LockDuration::zero() && (*asked < LockDuration::zero() || *asked > env.longestLife)) {
        return env.longestLife;
    }
    return *asked;
}

// Whether the account asking may unlock or refresh a lock.
bool mayRelease(const LockEnv& env, const LockDetails& lock) { return env.admin || lock.Creator == env.user; }

}  // namespace

Outcome handleLock(const LockEnv& env, LockTarget& target, const http::Request& req, http::ResponseWriter& w) {
    const auto duration = lockLife(env, req.Header("Timeout"));
    if (!duration) return duration.error();
    // Needs req.body to point to a reader, even for a request without content.
    auto info = readLockInfo(*req.body);
    if (!info) return info.error();

    const LockTime now = LockClock::now();
    std::string token;
    LockDetails details;
    bool created = false;
    if (!*info) {
        // A refresh: the one token of the one list of the "If" header.
        const auto lists = parseIfHeader(req.Header("If"));
        if (!lists) return outcome(400, kErrInvalidIfHeader);
        // A refresh must name exactly one lock, so several lists, several conditions or a lone
        // ETag get 400.
        if (lists->size() != 1 || lists->front().conditions.size() != 1 ||
            lists->front().conditions.front().Token.empty()) {
            return outcome(400, kErrInvalidLockToken);
        }
        token = lists->front().conditions.front().Token;
        // A token that Find does not know falls through to Refresh, whose kErrNoSuchLock becomes
        // the 412 below.
        if (auto found = env.locks.Find(now, token); found && !mayRelease(env, *found)) {
            return outcome(403, "webdav: another account's lock");
        }
        auto refreshed = env.locks.Refresh(now, token, *duration);
        if (!refreshed) return outcome(IsError(refreshed.error(), kErrNoSuchLock) ? 412 : 500, refreshed.error().text);
        details = std::move(*refreshed);
    } else {
        bool zeroDepth = false;
        if (const std::string_view depth = req.Header("Depth"); !depth.empty()) {
            // A missing Depth header leaves zeroDepth false, which locks to infinite depth; "1" is
            // refused.
            if (depth == "0") {
                zeroDepth = true;
            } else if (depth != "infinity") {
                return outcome(400, "webdav: invalid depth");
            }
        }
        auto path = stripPrefix(env.prefix, req.path);
        if (!path) return outcome(404, "webdav: prefix mismatch");
        details = LockDetails{.Root = std::move(*path), .Duration = *duration,
                              .OwnerXML = std::move((*info)->Owner), .ZeroDepth = zeroDepth,
                              .Creator = std::string(env.user)};
        // The lock is taken before the target is looked at, so a path locked by someone else ends
        // with 423 and no file is created.
        auto made = env.locks.Create(now, details);
        if (!made) return outcome(IsError(made.error(), kErrLocked) ? 423 : 500, made.error().text);
        token = std::move(*made);

        if (!target.Exists(details.Root)) {
            Outcome create = target.CreateEmptyFile(details.Root);
            // The client has not been told the token yet, so a lock left behind here could not be
            // released by it and would block the path until it expired.
            if (create.status != 0) {
                (void)env.locks.Unlock(now, token);
                return create;
            }
            created = true;
        }
        // Set for new locks only; on a refresh the client already knows the token.
        w.Header().Set("Lock-Token", "<" + token + ">");
    }

    w.Header().Set("Content-Type", "application/xml; charset=utf-8");
    // Headers and status have to be in place before the body is written. 201 tells the client that
    // the lock also made an empty file.
    w.SetStatus(created ? 201 : 200);
    // The answer has already begun, so status 0 reports the write error without asking for a
    // second answer.
    if (auto written = w.Write(writeLockInfo(token, details)); !written) return outcome(0, written.error().text);
    return {};
}

Outcome handleUnlock(const LockEnv& env, const http::Request& req) {
    const std::string_view header = req.Header("Lock-Token");
    // The size check comes first because front and back need a non-empty view, and a lone "<" has
    // no room for both brackets.
    if (header.size() < 2 || header.front() != '<' || header.back() != '>') return outcome(400, kErrInvalidLockToken);
    const std::string_view token = header.substr(1, header.size() - 2);
    const LockTime now = LockClock::now();
    // As in a refresh, an unknown token is not refused here; Unlock reports it, and it ends as
    // 409.
    if (auto found = env.locks.Find(now, token); found && !mayRelease(env, *found)) {
        return outcome(403, "webdav: another account's lock");
    }
    auto unlocked = env.locks.Unlock(now, token);
    if (unlocked) return outcome(204);
    // The token exists but the lock system will not release it now, which is kept apart from an
    // unknown token.
    if (IsError(unlocked.error(), kErrLocked)) return outcome(423, unlocked.error().text);
    if (IsError(unlocked.error(), kErrNoSuchLock)) return outcome(409, unlocked.error().text);
    return outcome(500, unlocked.error().text);
}

}  // namespace pellix::webdav
