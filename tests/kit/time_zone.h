// Sets the process's time zone (TZ) for a test and restores it when the scope ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace kit_test {

class ZoneForTheTest {
 public:
  ZoneForTheTest() : had_(std::getenv("TZ") != nullptr), saved_(had_ ? std::getenv("TZ") : "") {}
  ZoneForTheTest(const ZoneForTheTest&) = delete;
  ZoneForTheTest& operator=(const ZoneForTheTest&) = delete;
  ~ZoneForTheTest() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool had_;
  std::string saved_;
};

}  // namespace kit_test
