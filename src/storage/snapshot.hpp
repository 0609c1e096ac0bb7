#pragma once
// A value that requests read while an administrator replaces it: readers get
// a whole old or a whole new value, never a mix, and keep it as long as they
// hold it.

#include <memory>
#include <mutex>
#include <utility>

namespace pellix::storage {

template <class T>
class Snapshot {
public:
    explicit Snapshot(T value = T{}) : cur_(std::make_shared<const T>(std::move(value))) {}

    std::shared_ptr<const T> Load() const {
        std::lock_guard lock(mu_);
        return cur_;
    }

    void Store(T value) {
        std::shared_ptr<const T> next = std::make_shared<const T>(std::move(value));
        std::lock_guard lock(mu_);
        cur_.swap(next);
    }  // the old value is released after the lock, by its last reader

    // Runs change on a copy of the current value; when it returns true the
    // copy becomes the current value. Read-modify-write is one step, so two
    // concurrent updates never lose each other. Gives the value now current.
    template <class F>
    std::shared_ptr<const T> Update(F&& change) {
        std::shared_ptr<const T> old;
        std::lock_guard lock(mu_);
        T copy = *cur_;
        if (!change(copy)) return cur_;
        old = std::exchange(cur_, std::make_shared<const T>(std::move(copy)));
        return cur_;
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<const T> cur_;
};

}  // namespace pellix::storage
