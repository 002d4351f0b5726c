// The program's entry point: the application object runs the main dialog.
#include <wx/app.h>

#include "app/linnet_app.h"

wxIMPLEMENT_APP(CLinnetApp);
