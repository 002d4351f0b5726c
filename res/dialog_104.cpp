// Dialog 104, the result dialog "DWG Viewer": 434 x 269 dialog units, Arial 9. The viewer host is
// made over the hidden placeholder; the dialog can be resized.
#include "res/ids.h"
#include "res/viewer_resources.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::DialogControl;

const DialogControl kEnglish[] = {
    {ControlKind::Placeholder, kIdcViewerPlaceholder, nullptr, 0, 7, 7, 420, 234, platform::StyleHidden},
    {ControlKind::PushButton, kIdOk, "Close", 0, 377, 248, 50, 14, platform::StyleDefault},
    {ControlKind::PushButton, kIdcSaveAs, "Save as", 0, 325, 248, 50, 14, platform::StyleNone},
};

const DialogControl kFrench[] = {
    {ControlKind::Placeholder, kIdcViewerPlaceholder, nullptr, 0, 7, 7, 420, 234, platform::StyleHidden},
    {ControlKind::PushButton, kIdOk, "Fermer", 0, 377, 248, 50, 14, platform::StyleDefault},
    {ControlKind::PushButton, kIdcSaveAs, "Enregistrer", 0, 325, 248, 50, 14, platform::StyleNone},
};

}  // namespace

const platform::DialogTemplate kDialog104English = {kIddShowDwg, "DWG Viewer", 434, 269, "Arial", 9, true, kEnglish};
const platform::DialogTemplate kDialog104French = {kIddShowDwg, "Visionneuse DWG", 434, 269, "Arial", 9, true, kFrench};

}  // namespace res
