// The toolkit's own texts in the user's language: GTK's (file chooser, message boxes) come through
// the C library's locale, wxWidgets' (stock button labels, its dialogs) through its catalogue
// "wxstd". The program's own texts follow resource_language() (platform/resources.h).
#pragma once

#include "platform/resources.h"

namespace platform {

// Takes the language from the environment (LANG, LC_ALL, LC_MESSAGES) for the toolkit's texts and
// loads wxWidgets' catalogue for it. Numbers keep the C library's plain format ("1.5") whatever
// the language, as the files the program writes expect. Call once, before the first window.
void use_system_language();

// The same for a given language, whatever the environment says: the toolkit's texts and the
// resources' language both switch. False when the system has no locale of that language (the
// toolkit then stays English; the program's own texts switch anyway).
bool use_language(Language language);

}  // namespace platform
