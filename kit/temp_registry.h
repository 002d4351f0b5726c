// The temporary files of the running conversion, for removal when a termination signal ends the
// process (SIGTERM, SIGINT, SIGHUP): the handler may call only async-signal-safe functions, so the
// paths are kept in fixed slots that it can walk and unlink without taking a lock or allocating.
// Header-only, so that the kit, the imaging layer and the driver share one registry without a
// library of its own. kill -9 cannot be caught; what it leaves stays.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace temp_registry {

inline constexpr int kSlots = 32;
inline constexpr size_t kPathBytes = 4096;

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a path
  char path[kPathBytes];
};

inline Slot g_slots[kSlots];

// Records a path; returns its slot, or -1 when no slot is free or the path is too long (the file
// is then only removed by its owner).
inline int add(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_slots[i].path, path, n + 1);
      g_slots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

// True when `path` is recorded, as it was given: a temporary file that the program made for
// itself, exclusively and owner-only, and removes when it is done or a signal ends it.
inline bool holds(const char* path) {
  for (Slot& s : g_slots)
    if (s.state.load() == 2 && std::strcmp(s.path, path) == 0) return true;
  return false;
}

// Forgets the slot (the file was removed or renamed by its owner).
inline void remove(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(0);
}

// `folder` (empty, or ending in '/') followed by `leaf` when that path fits the system's limits
// (PATH_MAX - 1 bytes a path, 255 bytes a name); else a short hidden name in the same folder made
// from `serial` ('.' and up to 7 of its base-36 digits, as many as fit), so that a file can be made
// beside a target of the longest path allowed; empty when not even one digit fits.
inline std::string fitting_path(const std::string& folder, const std::string& leaf, uint64_t serial) {
  constexpr size_t kLongestPath = kPathBytes - 1, kLongestName = 255;
  if (leaf.size() <= kLongestName && folder.size() + leaf.size() <= kLongestPath) return folder + leaf;
  if (folder.size() + 2 > kLongestPath) return {};
  std::string name = ".";
  for (size_t room = kLongestPath - folder.size() - 1; name.size() < 8 && room > 0; --room, serial /= 36)
    name += "0123456789abcdefghijklmnopqrstuvwxyz"[serial % 36];
  return folder + name;
}

// Unlinks every recorded path. Async-signal-safe.
inline void unlink_all() {
  for (Slot& s : g_slots)
    if (s.state.load() == 2) ::unlink(s.path);
}

inline void on_signal(int sig) {
  unlink_all();
  // End the process as the signal would have.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// While it lives, SIGTERM, SIGINT and SIGHUP wait on this thread: a file created and recorded
// under it is never left between the two steps.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  sigset_t old_;
};

// While it lives, SIGTERM, SIGINT and SIGHUP remove the recorded files before they end the
// process, and SIGXFSZ (a write beyond the file-size limit) is ignored, so that such a write
// fails with EFBIG and is handled like a full disk instead of ending the process with the files
// half written. Signals the program already handles or ignores are left alone.
class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    size_limit_ignored_ = ::sigaction(SIGXFSZ, nullptr, &old_size_limit_) == 0 &&
                          old_size_limit_.sa_handler == SIG_DFL && !(old_size_limit_.sa_flags & SA_SIGINFO) &&
                          ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    for (int i = 0; i < 3; ++i) {
      struct sigaction now {};
      installed_[i] = false;
      if (::sigaction(kSignals[i], nullptr, &old_[i]) != 0 || old_[i].sa_handler != SIG_DFL ||
          (old_[i].sa_flags & SA_SIGINFO))
        continue;
      now.sa_handler = on_signal;
      sigemptyset(&now.sa_mask);
      installed_[i] = ::sigaction(kSignals[i], &now, nullptr) == 0;
    }
  }
  ~SignalGuard() {
    for (int i = 0; i < 3; ++i)
      if (installed_[i]) ::sigaction(kSignals[i], &old_[i], nullptr);
    if (size_limit_ignored_) ::sigaction(SIGXFSZ, &old_size_limit_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction old_[3];
  bool installed_[3];
  struct sigaction old_size_limit_ {};
  bool size_limit_ignored_ = false;
};

}  // namespace temp_registry
