// Dialog 102, the main dialog: 447 x 294 dialog units, MS Sans Serif 8, with a caption. The French
// one has the same controls in the same rows; two labels are wider for their longer texts. It keeps
// the English size too: the controls reach x 435 and y 287, so a smaller French dialog would cut
// off the right-hand buttons and the bottom row.
#include <array>

#include "res/dialogs.h"
#include "res/ids.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::DialogControl;

// The texts that differ between the two languages, in the order of the controls below.
struct Texts {
  const char* input_label;
  const char* options;
  const char* line_type;
  const char* centerline;
  const char* outline;
  const char* background;
  const char* white;
  const char* black;
  const char* version;
  const char* output_type;
  const char* ignore_color;
  const char* output_label;
  const char* help;
  const char* convert;
  const char* cancel;
  // The two labels whose French text is longer than the English room: their width, in dialog
  // units. The input field starts just after its label and still ends at the "..." button.
  int input_label_width;
  int output_type_width;
};

constexpr Texts kEnglishTexts = {
    "Input image file:", "Options", "Line type:", "Centerline", "Outline", "Image background:", "White",
    "Black", "DWG/DXF Version:", "Output Type:", "Ignore differences in color", "Output File:", "Help",
    "Convert", "Cancel", 61, 49,
};

constexpr Texts kFrenchTexts = {
    "Fichier source image:", "Options", "Ligne DWG:", "Axe", "Contour", "Arri\xC3\xA8re-plan image:", "Blanc",
    "Noir", "Version DWG/DXF :", "Format fichier cible:", "Ignorer les diff\xC3\xA9rences de couleurs",
    "Fichier cible:", "Aide", "Convertir", "Annuler", 72, 72,
};

// One layout for both languages. The statics between the radio buttons end their groups, so
// each pair starts a group of its own.
constexpr int kControlCount = 26;
constexpr std::array<DialogControl, kControlCount> controls(const Texts& t) {
  using platform::StyleBorder;
  using platform::StyleGroup;
  using platform::StyleNone;
  using platform::StyleSunken;
  return {{
      {ControlKind::Bitmap, -1, nullptr, kIdbMainBanner, 0, 0, 514, 65, StyleNone},
      {ControlKind::Separator, -1, nullptr, 0, -67, 55, 514, 1, StyleSunken},
      {ControlKind::Label, -1, t.input_label, 0, 167, 79, t.input_label_width, 8, StyleNone},
      {ControlKind::Edit, kIdcInputPath, nullptr, 0, 172 + t.input_label_width, 77, 247 - t.input_label_width, 14,
       StyleSunken},
      {ControlKind::PushButton, kIdcBrowseInput, "...", 0, 419, 77, 16, 14, StyleNone},
      {ControlKind::Label, -1, nullptr, 0, 10, 75, 142, 180, StyleBorder},  // frame around the preview
      {ControlKind::Placeholder, kIdcPreview, nullptr, 0, 11, 76, 139, 178, StyleNone},
      {ControlKind::GroupBox, -1, t.options, 0, 167, 96, 266, 132, StyleNone},
      {ControlKind::Label, -1, t.line_type, 0, 200, 121, 41, 8, StyleNone},
      {ControlKind::RadioButton, kIdcCenterline, t.centerline, 0, 284, 121, 56, 10, StyleGroup},
      {ControlKind::RadioButton, kIdcOutline, t.outline, 0, 374, 121, 44, 10, StyleNone},
      {ControlKind::Label, -1, t.background, 0, 200, 141, 69, 8, StyleNone},
      {ControlKind::RadioButton, kIdcWhite, t.white, 0, 285, 142, 36, 10, StyleGroup},
      {ControlKind::RadioButton, kIdcBlack, t.black, 0, 374, 142, 36, 10, StyleNone},
      {ControlKind::Label, -1, t.version, 0, 200, 165, 65, 8, StyleNone},
      {ControlKind::ComboBox, kIdcVersion, nullptr, 0, 284, 164, 128, 109, StyleNone},
      {ControlKind::Label, -1, t.output_type, 0, 198, 188, t.output_type_width, 8, StyleNone},
      {ControlKind::ComboBox, kIdcFileType, nullptr, 0, 284, 187, 128, 90, StyleNone},
      {ControlKind::CheckBox, kIdcIgnoreColor, t.ignore_color, 0, 285, 211, 124, 10, StyleNone},
      {ControlKind::Label, -1, t.output_label, 0, 169, 244, 49, 8, StyleNone},
      {ControlKind::Edit, kIdcOutputPath, nullptr, 0, 220, 242, 200, 14, StyleSunken},
      {ControlKind::PushButton, kIdcBrowseOutput, "...", 0, 418, 242, 16, 14, StyleNone},
      {ControlKind::Separator, -1, nullptr, 0, -67, 261, 514, 1, StyleSunken},
      {ControlKind::PushButton, kIdcHelp, t.help, 0, 8, 271, 52, 16, StyleNone},
      {ControlKind::PushButton, kIdcConvert, t.convert, 0, 336, 269, 50, 18, StyleNone},
      {ControlKind::PushButton, kIdCancel, t.cancel, 0, 387, 271, 45, 16, StyleNone},
  }};
}

constexpr std::array<DialogControl, kControlCount> kEnglish = controls(kEnglishTexts);
constexpr std::array<DialogControl, kControlCount> kFrench = controls(kFrenchTexts);

constexpr const char* kCaption = "Brenmark Quillon 2022";

}  // namespace

const platform::DialogTemplate kDialog102English = {kIddMain, kCaption, 447, 294, "MS Sans Serif", 8, true, kEnglish};
const platform::DialogTemplate kDialog102French = {kIddMain, kCaption, 447, 294, "MS Sans Serif", 8, true, kFrench};

}  // namespace res
