// Dialog 100, the About box: 247 x 87 dialog units, MS Sans Serif 8, with a caption. The French one
// has the same controls and size; its title and version line are in French.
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

// The texts that differ between the two languages.
struct Texts {
  const char* caption;
  const char* version;
};

constexpr Texts kEnglishTexts = {"About Quillon 2022", "Quillon Version 2.62"};
constexpr Texts kFrenchTexts = {"\xC3\x80 propos de Quillon 2022", "Quillon version 2.62"};

constexpr std::array<DialogControl, 4> controls(const Texts& t) {
  return {{
      {ControlKind::Label, -1, t.version, 0, 43, 10, 119, 8, platform::StyleNone},
      {ControlKind::PushButton, kIdOk, "OK", 0, 190, 7, 50, 14, platform::StyleDefault},
      {ControlKind::Label, kIdcWebLink, "https://linnet.example.org", 0, 43, 41, 110, 8, platform::StyleNone},
      {ControlKind::Label, kIdcMailLink, "support@linnet.example.org", 0, 43, 55, 110, 8, platform::StyleNone},
  }};
}

constexpr std::array<DialogControl, 4> kEnglish = controls(kEnglishTexts);
constexpr std::array<DialogControl, 4> kFrench = controls(kFrenchTexts);

}  // namespace

const platform::DialogTemplate kDialog100English = {kIddAbout, kEnglishTexts.caption, 247, 87, "MS Sans Serif", 8,
                                                     true, kEnglish};
const platform::DialogTemplate kDialog100French = {kIddAbout, kFrenchTexts.caption, 247, 87, "MS Sans Serif", 8,
                                                    true, kFrench};

}  // namespace res
