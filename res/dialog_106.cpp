// Dialog 106, the progress dialog: 279 x 109 dialog units, Arial 8, no caption. The French one
// differs only in its texts and the width of its label.
#include "res/dialogs.h"
#include "res/ids.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::DialogControl;

const DialogControl kEnglish[] = {
    {ControlKind::Bitmap, -1, nullptr, kIdbBanner, 0, 0, 347, 22, platform::StyleNone},
    {ControlKind::Separator, -1, nullptr, 0, 0, 23, 279, 1, platform::StyleSunken},
    {ControlKind::Bitmap, -1, nullptr, kIdbRasterPicture, 20, 34, 25, 21, platform::StyleBorder},
    {ControlKind::Placeholder, kIdcProgressBar, nullptr, 0, 46, 36, 191, 15, platform::StyleNone},
    {ControlKind::Bitmap, -1, nullptr, kIdbVectorPicture, 240, 34, 25, 22, platform::StyleBorder},
    {ControlKind::Label, -1, "Converting, please wait...", 0, 22, 61, 116, 8, platform::StyleNone},
    {ControlKind::PushButton, kIdcStop, "Stop", 0, 221, 62, 50, 14, platform::StyleNone},
    {ControlKind::Label, kIdcStatusLine, nullptr, 0, 10, 82, 259, 19, platform::StyleNone},
};

const DialogControl kFrench[] = {
    {ControlKind::Bitmap, -1, nullptr, kIdbBanner, 0, 0, 347, 22, platform::StyleNone},
    {ControlKind::Separator, -1, nullptr, 0, 0, 23, 279, 1, platform::StyleSunken},
    {ControlKind::Bitmap, -1, nullptr, kIdbRasterPicture, 20, 34, 25, 21, platform::StyleBorder},
    {ControlKind::Placeholder, kIdcProgressBar, nullptr, 0, 46, 36, 191, 15, platform::StyleNone},
    {ControlKind::Bitmap, -1, nullptr, kIdbVectorPicture, 240, 34, 25, 22, platform::StyleBorder},
    {ControlKind::Label, -1, "Conversion en cours, veuillez patienter\xE2\x80\xA6", 0, 22, 61, 181, 8,
     platform::StyleNone},
    {ControlKind::PushButton, kIdcStop, "Interrompre", 0, 221, 62, 50, 14, platform::StyleNone},
    {ControlKind::Label, kIdcStatusLine, nullptr, 0, 10, 82, 259, 19, platform::StyleNone},
};

}  // namespace

const platform::DialogTemplate kDialog106English = {kIddProgress, nullptr, 279, 109, "Arial", 8, false, kEnglish};
const platform::DialogTemplate kDialog106French = {kIddProgress, nullptr, 279, 109, "Arial", 8, false, kFrench};

}  // namespace res
