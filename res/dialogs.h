// The dialog templates defined in res/, one pair (English, French) per dialog.
#pragma once

#include "platform/dialog_template.h"

namespace res {

// 106: "Converting, please wait...", the progress dialog.
extern const platform::DialogTemplate kDialog106English;
extern const platform::DialogTemplate kDialog106French;

// 102: the main dialog.
extern const platform::DialogTemplate kDialog102English;
extern const platform::DialogTemplate kDialog102French;

// 100: the About box.
extern const platform::DialogTemplate kDialog100English;
extern const platform::DialogTemplate kDialog100French;

}  // namespace res
