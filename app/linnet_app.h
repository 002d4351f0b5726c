// The application object: starts the drawing kit, runs the main dialog modally and, once it is
// closed in any way, shuts the kit down and ends the process. No command line, no settings.
#pragma once

#include <wx/app.h>

#include "app/drawing_services.h"

class CLinnetApp : public wxApp {
 public:
  CLinnetApp() = default;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;

  // Starts the kit and runs the main dialog; returns false, as there is no loop of the
  // application's own.
  bool InitInstance();
  // Shuts down what InitInstance started; returns the exit code.
  int ExitInstance();

  COpendwg m_services;

 private:
  bool m_kitStarted = false;
};

// Asks the system to make the process aware of the screen's DPI. The desktop toolkit here already
// scales by itself and offers no such call, so this returns false ("not available") and start-up
// goes on.
bool SetDpiAwareness();
