/*
 * Each StopScope makes its test the thread's current one and restores the hidden test when
 * destroyed, so scopes nest innermost-first.
 */
#include "imaging/stop.h"

#include <utility>

namespace imaging {

namespace {
thread_local const std::function<bool()>* t_test = nullptr;
}  // namespace

StopScope::StopScope(std::function<bool()> test) : test_(std::move(test)), outer_(t_test) { t_test = &test_; }

StopScope::~StopScope() { t_test = outer_; }

bool StopRequested() { return t_test != nullptr && *t_test && (*t_test)(); }

}  // namespace imaging
