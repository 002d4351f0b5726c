/*
 * Runs the application's start and end. Initialize and OnInit prepare the toolkit and the message
 * language. OnRun hands control to InitInstance, which starts the drawing kit with the
 * application's own services object and shows the main dialog modally. OnExit then shuts the kit
 * down through ExitInstance. The profile file is opened only when a profile function first asks
 * for it.
 */
#include "app/linnet_app.h"

#include <wx/image.h>

#include "app/main_dialog.h"
#include "platform/assert_handler.h"
#include "platform/toolkit_start.h"
#include "platform/translations.h"

bool SetDpiAwareness() { return false; }

bool CLinnetApp::Initialize(int& argc, wxChar** argv) {
  // The ToolkitStart object lives only until the base Initialize returns.
  const platform::ToolkitStart start;
  return wxApp::Initialize(argc, argv);
}

bool CLinnetApp::OnInit() {
  platform::install_printing_assert_handler();
  platform::use_system_language();
  // The language of the messages is settled here: a conversion that runs out of memory at its
  // first step must still be able to say so, in the user's language.
  platform::settle_resource_language();
  return true;
}

int CLinnetApp::OnRun() {
  // The whole session runs inside this call, which returns 0 whatever the dialog ended with.
  InitInstance();
  return 0;
}

int CLinnetApp::OnExit() {
  const int code = ExitInstance();
  wxApp::OnExit();
  return code;
}

bool CLinnetApp::InitInstance() {
  wxInitAllImageHandlers();
  SetDpiAwareness();
  // Registration comes before initialisation, as LoadKitModule needs both.
  RegisterKitModules();
  InitializeDrawingKit(&m_services);
  // Lets ExitInstance uninitialise the kit only once, and only when it was started.
  m_kitStarted = true;
  {
    CLinnetDlg dlg(nullptr);
    SetTopWindow(&dlg);
    dlg.ShowModal();
    // The top window is cleared while the dialog still exists, so the application never points at
    // it once the block ends and destroys it.
    SetTopWindow(nullptr);
  }
  return false;
}

int CLinnetApp::ExitInstance() {
  if (m_kitStarted) {
    UninitializeDrawingKit();
    m_kitStarted = false;
  }
  return 0;
}

platform::Profile& CLinnetApp::Profile() {
  if (!m_profile) m_profile = std::make_unique<platform::Profile>(platform::Profile::default_path(GetAppName().utf8_string()));
  return *m_profile;
}

int CLinnetApp::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
  return Profile().get_int(section, entry, defaultValue);
}

std::string CLinnetApp::GetProfileString(const std::string& section, const std::string& entry,
                                         const std::string& defaultValue) {
  return Profile().get_string(section, entry, defaultValue);
}

std::optional<std::vector<std::uint8_t>> CLinnetApp::GetProfileBinary(const std::string& section,
                                                                      const std::string& entry) {
  return Profile().get_binary(section, entry);
}

bool CLinnetApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return Profile().write_int(section, entry, value);
}

bool CLinnetApp::WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) {
  return Profile().write_string(section, entry, value);
}

bool CLinnetApp::WriteProfileBinary(const std::string& section, const std::string& entry, const std::uint8_t* data,
                                    std::size_t size) {
  return Profile().write_binary(section, entry, data, size);
}
