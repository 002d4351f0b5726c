#include "app/conversion_messages.h"

#include <cctype>

#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"

namespace conversion_messages {
namespace {

// The reasons the imaging layer and the drawing kit give, with their French. Longer phrases come
// before the shorter ones they contain.
struct Phrase {
  const char* english;
  const char* french;
};
constexpr Phrase kPhrases[] = {
    {"not a picture (no BMP, JPEG, PNG, GIF, TIFF or ICO data)",
     "ce n'est pas une image (ni BMP, ni JPEG, ni PNG, ni GIF, ni TIFF, ni ICO)"},
    {"the file is empty, not a picture", "le fichier est vide, ce n'est pas une image"},
    {"the picture is damaged or incomplete", "l'image est endommag\xC3\xA9" "e ou incompl\xC3\xA8te"},
    {"not enough memory to decode the picture", "pas assez de m\xC3\xA9moire pour d\xC3\xA9" "coder l'image"},
    {"its pixel format cannot be converted", "son format de pixels ne peut pas \xC3\xAAtre converti"},
    {"the decoder failed", "le d\xC3\xA9" "codeur a \xC3\xA9" "chou\xC3\xA9"},
    {"the GIF file is truncated", "le fichier GIF est tronqu\xC3\xA9"},
    {"its headers are cut short", "ses en-t\xC3\xAAtes sont tronqu\xC3\xA9s"},
    {"it holds no pixel data", "il ne contient aucun pixel"},
    {"its pixel data cannot be decoded", "ses pixels ne peuvent pas \xC3\xAAtre d\xC3\xA9" "cod\xC3\xA9s"},
    {"its icon directory is cut short", "son r\xC3\xA9pertoire d'ic\xC3\xB4nes est tronqu\xC3\xA9"},
    {"it holds no icon", "il ne contient aucune ic\xC3\xB4ne"},
    {"an icon lies outside the file", "une ic\xC3\xB4ne se trouve hors du fichier"},
    {"an icon runs past the end of the file", "une ic\xC3\xB4ne d\xC3\xA9passe la fin du fichier"},
    {"an icon's header is not valid", "l'en-t\xC3\xAAte d'une ic\xC3\xB4ne n'est pas valide"},
    {"an icon's picture is longer than its directory entry says",
     "l'image d'une ic\xC3\xB4ne est plus longue que ne le dit son entr\xC3\xA9" "e de r\xC3\xA9pertoire"},
    {"an icon's directory and header disagree on its size",
     "le r\xC3\xA9pertoire et l'en-t\xC3\xAAte d'une ic\xC3\xB4ne ne donnent pas la m\xC3\xAAme taille"},
    {"an icon's directory entry holds more than its header gives",
     "l'entr\xC3\xA9" "e de r\xC3\xA9pertoire d'une ic\xC3\xB4ne contient plus que ce que donne son en-t\xC3\xAAte"},
    // BMP headers and run-length codes that do not fit the pixels.
    // "the file holds N bytes where its header counts M", "the file holds N bytes, its rows need M"
    {"the file holds ", "le fichier contient "},
    {" bytes where its header counts ", " octets l\xC3\xA0 o\xC3\xB9 son en-t\xC3\xAAte en compte "},
    {" bytes, its rows need ", " octets, ses lignes en demandent "},
    {"its run-length data ends before the end of the bitmap",
     "ses donn\xC3\xA9" "es cod\xC3\xA9" "es par plages s'arr\xC3\xAAtent avant la fin de l'image"},
    {"a row of its run-length data is longer than the picture is wide",
     "une ligne de ses donn\xC3\xA9" "es cod\xC3\xA9" "es par plages est plus longue que la largeur de l'image"},
    {"its run-length data goes on past the top row",
     "ses donn\xC3\xA9" "es cod\xC3\xA9" "es par plages continuent au-del\xC3\xA0 de la ligne du haut"},
    // "its pixel data would start at byte N, inside its headers"
    {"its pixel data would start at byte ", "ses pixels commenceraient \xC3\xA0 l'octet "},
    {", inside its headers", ", dans ses en-t\xC3\xAAtes"},
    // "its compression (N) does not suit its B bits per pixel"
    {"its compression (", "sa compression ("},
    {") does not suit its ", ") ne convient pas \xC3\xA0 ses "},
    // "its palette of N colours is larger than B bits per pixel allow"
    {"its palette of ", "sa palette de "},
    {" colours is larger than ", " couleurs d\xC3\xA9passe ce que permettent "},
    {" bits per pixel allow", " bits par pixel"},
    // "its header gives N colour planes, not 1", "its header gives N bits per pixel"
    {"its header gives ", "son en-t\xC3\xAAte indique "},
    {" colour planes, not 1", " plans de couleur au lieu de 1"},
    {" bits per pixel", " bits par pixel"},
    {"its pixels use colours its palette does not hold", "ses pixels emploient des couleurs absentes de sa palette"},
    {"its bit-field masks overlap or have gaps", "ses masques de bits se chevauchent ou ont des trous"},
    {"its bit-field masks leave a colour out", "ses masques de bits laissent une couleur de c\xC3\xB4t\xC3\xA9"},
    // "an icon of W x H pixels needs N bytes and holds M"
    {"an icon of ", "une ic\xC3\xB4ne de "},
    {" pixels needs ", " pixels demande "},
    {" bytes and holds ", " octets et en contient "},
    // A TIFF's fields: "its field N lies past the end of the file", "its strip table lists N
    // strips, its rows need M" (or "N tiles, its pixels need M").
    {"its field ", "son champ "},
    {" lies past the end of the file", " se trouve apr\xC3\xA8s la fin du fichier"},
    {"its strip table points into the file's header or directory",
     "sa table des bandes pointe dans l'en-t\xC3\xAAte ou le r\xC3\xA9pertoire du fichier"},
    {"its strip table lists ", "sa table des bandes compte "},
    // "its strip table lists N offsets and M byte counts"
    {" offsets and ", " positions et "},
    {" byte counts", " longueurs en octets"},
    // "its field N has values of type T, not of the type it takes"
    {" has values of type ", " a des valeurs de type "},
    {", not of the type it takes", ", qui n'est pas celui qu'il admet"},
    {"its first page is cut short", "sa premi\xC3\xA8re page est tronqu\xC3\xA9" "e"},
    {"its first page lies outside the file", "sa premi\xC3\xA8re page se trouve hors du fichier"},
    {"its next page lies outside the file", "sa page suivante se trouve hors du fichier"},
    {" strips, its rows need ", " bandes, ses lignes en demandent "},
    {" tiles, its pixels need ", " tuiles, ses pixels en demandent "},
    // "its photometric interpretation N is none of a picture", "its samples a pixel (N) do not
    // fit its photometric interpretation M", "the bytes of its strip N (X) are fewer than its rows
    // need (Y)", "its predictor does not go with its compression N".
    {"its samples a pixel (", "ses \xC3\xA9" "chantillons par pixel ("},
    {") do not fit its photometric interpretation ", ") ne conviennent pas \xC3\xA0 son interpr\xC3\xA9tation photom\xC3\xA9trique "},
    {"its photometric interpretation ", "son interpr\xC3\xA9tation photom\xC3\xA9trique "},
    {" is none of a picture", " n'est celle d'aucune image"},
    {"its palette pixels have no colour map", "ses pixels de palette n'ont pas de table de couleurs"},
    {"it has no photometric interpretation", "il n'a pas d'interpr\xC3\xA9tation photom\xC3\xA9trique"},
    {"its predictor does not go with its compression ", "son pr\xC3\xA9" "dicteur ne va pas avec sa compression "},
    {"the bytes of its strip ", "les octets de sa bande "},
    {") are fewer than its rows need (", ") sont moins nombreux que ses lignes n'en demandent ("},
    {") are more than its rows hold (", ") sont plus nombreux que ses lignes n'en contiennent ("},
    // PNG and GIF data that is not the picture.
    {"its compressed pixel data is not valid", "ses pixels compress\xC3\xA9s ne sont pas valides"},
    {"its pixel data holds more rows than its header declares",
     "ses pixels comptent plus de lignes que son en-t\xC3\xAAte n'en d\xC3\xA9" "clare"},
    {"its grey pixels come with a palette", "ses pixels gris viennent avec une palette"},
    {"its LZW data codes more pixels than its first frame holds",
     "ses donn\xC3\xA9" "es LZW codent plus de pixels que sa premi\xC3\xA8re image n'en contient"},
    // "a picture of W x H pixels is larger than the N pixels the program can hold"
    {"a picture of ", "une image de "},
    {" pixels is larger than the ", " pixels d\xC3\xA9passe les "},
    {" pixels the program can hold", " pixels que le programme peut contenir"},
    {"the name ends in '/', which names a folder", "le nom finit par \xC2\xAB / \xC2\xBB, qui d\xC3\xA9signe un dossier"},
    {"it is a FIFO, not a file", "c'est un tube nomm\xC3\xA9 (FIFO), pas un fichier"},
    {"it is a device, not a file", "c'est un p\xC3\xA9riph\xC3\xA9rique, pas un fichier"},
    {"it is a folder", "c'est un dossier"},
    {"the file is read-only", "le fichier est en lecture seule"},
    {"the file is empty", "le fichier est vide"},
    {"not a file", "ce n'est pas un fichier"},
    {"no free file name", "aucun nom de fichier libre"},
    {"there is no drawing to save", "il n'y a pas de dessin \xC3\xA0 enregistrer"},
    {"not enough memory", "pas assez de m\xC3\xA9moire"},
    {"the picture is too small to be cut into strips", "l'image est trop petite pour \xC3\xAAtre d\xC3\xA9" "coup\xC3\xA9" "e en bandes"},
    {"the flattened picture is missing", "l'image aplatie a disparu"},
    {"in the temporary folder", "dans le dossier temporaire"},
    // The tracing engine's reader of the flattened bitmap.
    {"bmp: cannot open input file", "bmp : le fichier d'entr\xC3\xA9" "e ne peut pas \xC3\xAAtre ouvert"},
    {"bmp: invalid input file", "bmp : le fichier d'entr\xC3\xA9" "e n'est pas valide"},
    {"bmp: cannot decode the pixel data", "bmp : les pixels ne peuvent pas \xC3\xAAtre d\xC3\xA9" "cod\xC3\xA9s"},
    {"Error reading BMP file header", "Erreur de lecture de l'en-t\xC3\xAAte du fichier BMP"},
    {"Bad colormap", "Palette de couleurs incorrecte"},
    {"Unsupported input format", "Format d'entr\xC3\xA9" "e non pris en charge"},
    {"no bitmap to trace", "aucune image \xC3\xA0 vectoriser"},
    // Cutting a picture into pieces.
    {"a picture is cut into one piece or more", "une image se d\xC3\xA9" "coupe en un morceau ou plus"},
    {"the picture is too narrow for that many pieces", "l'image est trop \xC3\xA9troite pour autant de morceaux"},
};

// Every known phrase of `text` in French.
std::string InFrench(std::string text) {
  for (const Phrase& p : kPhrases) {
    const std::string english = p.english;
    for (size_t at = text.find(english); at != std::string::npos; at = text.find(english, at)) {
      text.replace(at, english.size(), p.french);
      at += std::char_traits<char>::length(p.french);
    }
  }
  return text;
}

}  // namespace

std::string Say(int id, const std::string& path, const std::string& reason) {
  std::string message = res::load_string(id);
  if (!path.empty()) message.append("\n\n").append(path);
  if (!reason.empty()) message.append("\n\n").append(reason);
  return message;
}

std::string Reason(const std::string& text, const std::string& path) {
  std::string reason = text;
  if (!path.empty()) {
    const std::string named = path + ": ";
    const size_t at = reason.find(named);
    if (at != std::string::npos) reason.erase(0, at + named.size());
  }
  if (platform::resource_language() == platform::Language::French) reason = InFrench(reason);
  const char last = reason.empty() ? '.' : reason.back();
  if (last != '.' && last != '?' && last != '!') reason += '.';
  return reason;
}

namespace {
// Our own layers say "not enough memory"; the decoders' words for it ("PNG: insufficient memory",
// "Out of memory") come through the imaging layer as they stand.
bool SaysMemoryRanOut(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* words : {"not enough memory", "insufficient memory", "out of memory"})
    if (lower.find(words) != std::string::npos) return true;
  return false;
}
}  // namespace

std::string Failed(int id, const std::string& path, const std::string& text, const std::string& named) {
  if (SaysMemoryRanOut(text)) return Say(res::kIdsNoMemory, path);
  return Say(id, path, Reason(text, named));
}

std::string EngineFailed(int id, const std::string& path, const std::string& text) {
  if (SaysMemoryRanOut(text)) return Say(res::kIdsNoMemory, path);
  return Say(id, path, platform::resource_language() == platform::Language::French ? InFrench(text) : text);
}

namespace {
// String `id` with %1 and %2 replaced by the part's number and the count.
std::string PartOf(int id, int part, int count) {
  std::string text = res::load_string(id);
  const auto put = [&text](const char* mark, int value) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  };
  put("%1", part);
  put("%2", count);
  return text;
}
}  // namespace

std::string StripOf(int strip, int count) { return PartOf(res::kIdsStripOf, strip, count); }

std::string PieceOf(int piece, int count) { return PartOf(res::kIdsPieceOf, piece, count); }

}  // namespace conversion_messages
