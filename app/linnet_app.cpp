#include "app/linnet_app.h"

#include <wx/image.h>

#include "app/main_dialog.h"
#include "platform/assert_handler.h"

bool SetDpiAwareness() { return false; }

bool CLinnetApp::OnInit() {
  platform::install_printing_assert_handler();
  return true;
}

int CLinnetApp::OnRun() {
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
  RegisterKitModules();
  InitializeDrawingKit(&m_services);
  m_kitStarted = true;
  {
    CLinnetDlg dlg(nullptr);
    SetTopWindow(&dlg);
    dlg.ShowModal();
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
