// The application object: starts the drawing kit, runs the main dialog modally and, once it is
// closed in any way, shuts the kit down and ends the process. No command line; the only settings
// are the profile file's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/drawing_services.h"
#include "platform/profile.h"

class CLinnetApp : public wxApp {
 public:
  CLinnetApp() = default;

  // Starts the toolkit as platform::ToolkitStart asks.
  bool Initialize(int& argc, wxChar** argv) override;
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Starts the kit and runs the main dialog; returns false, as there is no loop of the
  // application's own.
  bool InitInstance();
  // Shuts down what InitInstance started; returns the exit code.
  int ExitInstance();

  // The profile functions: the program's profile file, named after the executable and opened on
  // first use (start-up never touches it).
  int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue = {});
  std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                            const std::string& entry);
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
  bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value);
  bool WriteProfileBinary(const std::string& section, const std::string& entry, const std::uint8_t* data,
                          std::size_t size);
  platform::Profile& Profile();

  COpendwg m_services;

 private:
  bool m_kitStarted = false;
  std::unique_ptr<platform::Profile> m_profile;
};

// Asks the system to make the process aware of the screen's DPI. The desktop toolkit here already
// scales by itself and offers no such call, so this returns false ("not available") and start-up
// goes on.
bool SetDpiAwareness();
