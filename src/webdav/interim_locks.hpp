#pragma once
// Stands in for the in-memory lock system until it is part of the tree.

#include <memory>

namespace pellix::webdav {

class LockSystem;
std::shared_ptr<LockSystem> NewMemLS();

}  // namespace pellix::webdav
