// Dialog 100, the About box: 247 x 87 dialog units, MS Sans Serif 8, with a caption. The French one
// has the same texts and controls and the same size.
//
// The two link labels hold the project's own addresses, each 110 units wide so that the whole
// address shows: a link cut short would still open the right place but show a wrong one.
#include <array>

#include "res/dialogs.h"
#include "res/ids.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::DialogControl;

constexpr std::array<DialogControl, 4> kControls = {{
    {ControlKind::Label, -1, "Quillon Version 2.62", 0, 43, 10, 119, 8, platform::StyleNone},
    {ControlKind::PushButton, kIdOk, "OK", 0, 190, 7, 50, 14, platform::StyleDefault},
    {ControlKind::Label, kIdcWebLink, "https://linnet.example.org", 0, 43, 41, 110, 8, platform::StyleNone},
    {ControlKind::Label, kIdcMailLink, "support@linnet.example.org", 0, 43, 55, 110, 8, platform::StyleNone},
}};

constexpr const char* kCaption = "About Quillon 2022";

}  // namespace

const platform::DialogTemplate kDialog100English = {kIddAbout, kCaption, 247, 87, "MS Sans Serif", 8, true, kControls};
const platform::DialogTemplate kDialog100French = {kIddAbout, kCaption, 247, 87, "MS Sans Serif", 8, true, kControls};

}  // namespace res
