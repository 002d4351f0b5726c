// The stop object: how a conversion in progress is asked to stop.
// The progress controller (the application's cWaitDialog, derived from StopObject) leads through
// m_pThread to the progress thread object (cWaitDlgThread, derived from StopFlagHolder), whose flag
// the "Stop" button sets to 1 once. The finders test it for every pixel, so the test is two null
// checks and one relaxed atomic load; nothing else is published through the flag.
#pragma once

#include <atomic>

class StopFlagHolder {
 public:
  // 0 until the user presses "Stop", then 1 for the rest of the conversion.
  std::atomic<int> m_bStop{0};
};

class StopObject {
 public:
  // Null until the progress thread object exists, and null for good when starting it failed.
  StopFlagHolder* m_pThread = nullptr;
};

// True exactly when a stop object is given, it leads to a thread object, and that flag is set.
inline bool stop_requested(const StopObject* stop) {
  return stop != nullptr && stop->m_pThread != nullptr &&
         stop->m_pThread->m_bStop.load(std::memory_order_relaxed) != 0;
}
