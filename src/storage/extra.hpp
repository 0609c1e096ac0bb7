#pragma once
// Engine settings declared once per field. The same declaration drives the
// administration form, reading the stored JSON text and writing it back, so
// adding a field to an engine's settings adds it everywhere.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "storage/snapshot.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pellix::storage {

struct FieldDecl {
    std::string_view key = {};      // JSON key; a field without one is neither in the form nor in JSON
    std::string_view etype = {};    // input kind; empty means "input"
    std::string_view dvalue = {};   // default shown in an empty form
    std::string_view options = {};  // choices of a "select", comma-separated
    bool required = false;
    bool tip = false;
};

// One declared field of the settings record E.
template <class E>
struct Field {
    FieldDecl decl;
    std::variant<std::string E::*, bool E::*, std::int64_t E::*> member;
};

// An engine's settings, whatever the engine: the form is built from
// Declarations, FillJson reads a stored text, Json writes it back.
class ExtraItem {
public:
    virtual ~ExtraItem() = default;
    virtual std::vector<FieldDecl> Declarations() const = 0;
    // Keys equal to a field's key set it; other keys are ignored; absent keys
    // keep the field's value. Text that is not a JSON object, or a value of
    // the wrong JSON type, fails and changes nothing.
    virtual Result<void> FillJson(std::string_view text) = 0;
    // Every keyed field, in declaration order.
    virtual std::string Json() const = 0;
};

namespace detail {
Result<util::Json> parseExtraObject(std::string_view text);
}  // namespace detail

// The settings record E of one engine instance, replaced whole on every fill.
// E declares its fields with `static std::span<const Field<E>> Fields();`.
template <class E>
class Settings final : public ExtraItem {
public:
    std::shared_ptr<const E> Get() const { return cur_.Load(); }

    std::vector<FieldDecl> Declarations() const override {
        std::vector<FieldDecl> out;
        for (const Field<E>& f : E::Fields()) out.push_back(f.decl);
        return out;
    }

    Result<void> FillJson(std::string_view text) override {
        Result<util::Json> obj = detail::parseExtraObject(text);
        if (!obj) return Fail(obj.error());
        std::optional<Error> failed;
        cur_.Update([&](E& e) {
            for (const Field<E>& f : E::Fields()) {
                if (f.decl.key.empty()) continue;
                Result<void> r = std::visit(
                    [&](auto member) { return util::ReadMember(*obj, f.decl.key, e.*member); }, f.member);
                if (!r) {
                    failed = r.error();
                    return false;
                }
            }
            return true;
        });
        if (failed) return Fail(*failed);
        return {};
    }

    std::string Json() const override {
        std::shared_ptr<const E> e = cur_.Load();
        util::Json j = util::Json::object();
        for (const Field<E>& f : E::Fields()) {
            if (f.decl.key.empty()) continue;
            std::visit([&](auto member) { j[std::string(f.decl.key)] = (*e).*member; }, f.member);
        }
        return util::DumpJson(j);
    }

private:
    Snapshot<E> cur_;
};

}  // namespace pellix::storage
