// A failed conversion says what went wrong in the user's language: the text of the string table,
// the path concerned once on a line of its own, and the reason, with the imaging layer's, the
// drawing kit's and the C library's words in that language too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/convert.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"
#include "grey_tiff.h"
#include "test_convert_fixtures.h"

namespace {

using namespace convert_test;
using platform::Language;

Paint Stroke() {
  return [](unsigned x, unsigned y) {
    const bool ink = y >= 8 && y < 14 && x >= 4 && x < 36;
    return ink ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

// The C library's text for an error number in the messages' locale of `language`.
std::string SystemText(int error, Language language) {
  const std::string saved = std::setlocale(LC_MESSAGES, nullptr);
  std::setlocale(LC_MESSAGES, language == Language::French ? "fr_FR.UTF-8" : "C");
  std::string text = std::strerror(error);
  std::setlocale(LC_MESSAGES, saved.c_str());
  return text;
}

// A small BMP (40-byte info header) of `bits` bits and a compression: the headers, `extra` (the
// palette or the bit-field masks), then `data`.
std::string SmallBmp(unsigned width, unsigned height, unsigned bits, uint32_t compression, const std::string& extra,
                     const std::string& data) {
  std::string b(54, '\0');
  const auto put = [&b](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<uint32_t>(54 + extra.size() + data.size()), 4);
  put(10, static_cast<uint32_t>(54 + extra.size()), 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(30, compression, 4);
  if (bits <= 8) put(46, static_cast<uint32_t>(extra.size() / 4), 4);  // the palette's colours
  return b + extra + data;
}

// A 4 x 2 RLE8 picture of two colours whose codes go on for a third row before the end of bitmap.
std::string RunLengthPastTheTop() {
  const std::string palette("\0\0\0\0\xFF\xFF\xFF\0", 8);
  return SmallBmp(4, 2, 8, 1, palette, std::string("\x04\x01\0\0\x04\x00\0\0\x04\x01\0\0\0\x01", 14));
}

// A 4 x 3 RLE8 picture whose codes end every row with "end of line" and stop after the second.
std::string RunLengthARowShort() {
  const std::string palette("\0\0\0\0\xFF\xFF\xFF\0", 8);
  return SmallBmp(4, 3, 8, 1, palette, std::string("\x04\x01\0\0\x04\x00\0\0\0\x01", 10));
}

// A 4 x 2 16-bit bit-field picture whose green mask is 0.
std::string SixteenBitWithoutGreen() {
  const std::string masks("\0\xF8\0\0\0\0\0\0\x1F\0\0\0", 12);
  return SmallBmp(4, 2, 16, 3, masks, std::string(16, '\x55'));
}

// A 4 x 2 16-bit picture with 5-6-5 bit-field masks whose compression field says RLE8.
std::string SixteenBitSaidToBeRle8() {
  const std::string masks("\0\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12);
  return SmallBmp(4, 2, 16, 1, masks, std::string(16, '\x55'));
}

struct Case {
  const char* name;
  // Makes the files of the case; gives the input and the output path.
  std::function<std::pair<std::string, std::string>(Folder&)> make;
  int text;           // the string the message starts with
  bool names_output;  // the path named is the output's (else the input's)
  std::function<std::string(Language)> reason;  // a part of the reason
  // Done to the bitmap the conversion traces, once it is written (null: nothing).
  std::function<void(const std::string&)> spoil = nullptr;
};

class DriverMessages : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    EnsureDrawingKit();
    saved_messages_ = std::setlocale(LC_MESSAGES, nullptr);
    if (GetParam() == Language::French && !std::setlocale(LC_MESSAGES, "fr_FR.UTF-8"))
      GTEST_SKIP() << "no French locale here: run scripts/setup";
    platform::set_resource_language(GetParam());
  }
  void TearDown() override {
    platform::clear_resource_language();
    std::setlocale(LC_MESSAGES, saved_messages_.c_str());
  }
  std::string saved_messages_;
};

TEST_P(DriverMessages, FailuresAreToldInTheUsersLanguage) {
  const Language language = GetParam();
  const bool fr = language == Language::French;
  const auto words = [](const char* en, const char* fr_text) {
    return [en, fr_text](Language l) { return std::string(l == Language::French ? fr_text : en); };
  };
  const auto picture_then = [](const std::string& damage) {
    return [damage](Folder& f) {
      const std::string in = f.file("plan.png");
      if (damage == "cut") {
        EXPECT_TRUE(WritePicture(in, Format::Png, 40, 24, Stroke()));
        const std::string bytes = Slurp(in);
        WriteText(in, bytes.substr(0, bytes.size() / 2));
      } else {
        WriteText(in, damage);
      }
      return std::make_pair(in, f.file("plan.dxf"));
    };
  };
  // A 40 x 24 TIFF (of one strip) whose field `tag` is given `value` (as stored in the field), or
  // whose bytes `at` of the field are so (2: its type, 4: its count).
  const auto tiff_then = [](unsigned tag, uint32_t value, size_t at = 8, size_t bytes = 4) {
    return [tag, value, at, width = bytes](Folder& f) {
      const std::string in = f.file("plan.tif");
      EXPECT_TRUE(WritePicture(in, Format::Tiff, 40, 24, Stroke()));
      std::string bytes = Slurp(in);
      const size_t field = TiffField(bytes, tag);
      EXPECT_NE(field, 0u) << tag;
      const char le[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 24)};
      WriteText(in, bytes.replace(field + at, width, le, width));
      return std::make_pair(in, f.file("plan.dxf"));
    };
  };
  // A 40 x 24 grey TIFF of one strip, its directory last: without its last `cut` bytes, its link
  // to a next page set to `link` (when not 0), its width set to `width` (when not 0).
  const auto grey_tiff_then = [](size_t cut, uint32_t link, uint32_t width = 0) {
    return [cut, link, width](Folder& f) {
      const std::string in = f.file("plan.tif");
      const std::vector<uint8_t> grey = test_tiff::GreyTiff(40, 24, 24, 0, true, [](unsigned x, unsigned y) {
        return static_cast<uint8_t>(y >= 8 && y < 14 && x >= 4 && x < 36 ? 0 : 255);
      });
      std::string bytes(grey.begin(), grey.end());
      const auto put32 = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
      };
      if (link != 0) put32(bytes.size() - 4, link);
      if (width != 0) put32(TiffField(bytes, 256) + 8, width);
      WriteText(in, bytes.substr(0, bytes.size() - cut));
      return std::make_pair(in, f.file("plan.dxf"));
    };
  };
  const auto good_picture_to = [](const std::function<std::string(Folder&)>& output) {
    return [output](Folder& f) {
      const std::string in = f.file("plan.png");
      EXPECT_TRUE(WritePicture(in, Format::Png, 40, 24, Stroke()));
      return std::make_pair(in, output(f));
    };
  };
  // A BMP of the given bytes, and the clean 24-bit one with a 32-bit header field changed.
  const auto bmp_of = [](const std::string& bytes) {
    return [bytes](Folder& f) {
      const std::string in = f.file("plan.bmp");
      WriteText(in, bytes);
      return std::make_pair(in, f.file("plan.dxf"));
    };
  };
  const auto bmp_edited = [](size_t at, uint32_t value) {
    return [at, value](Folder& f) {
      const std::string in = f.file("plan.bmp");
      EXPECT_TRUE(WritePicture(in, Format::Bmp, 40, 24, Stroke()));
      std::string bytes = Slurp(in);
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
      WriteText(in, bytes);
      return std::make_pair(in, f.file("plan.dxf"));
    };
  };
  const std::vector<Case> cases = {
      {"missing picture", [](Folder& f) { return std::make_pair(f.file("plan.png"), f.file("plan.dxf")); },
       res::kIdsPictureUnreadable, false, [](Language l) { return SystemText(ENOENT, l); }},
      {"not a picture", picture_then("plain words\n"), res::kIdsPictureUnreadable, false,
       words("not a picture", "ce n'est pas une image")},
      {"an empty file", picture_then(""), res::kIdsPictureUnreadable, false,
       words("the file is empty", "le fichier est vide")},
      {"a damaged picture", picture_then("cut"), res::kIdsPictureUnreadable, false,
       words("damaged or incomplete", "endommag\xC3\xA9" "e ou incompl\xC3\xA8te")},
      {"a cut icon",
       [](Folder& f) {
         const std::string in = f.file("plan.ico");
         EXPECT_TRUE(WritePicture(in, Format::Ico, 64, 64, Stroke()));
         WriteText(in, Slurp(in).substr(0, 557));
         return std::make_pair(in, f.file("plan.dxf"));
       },
       res::kIdsPictureUnreadable, false,
       words("(an icon runs past the end of the file).", "(une ic\xC3\xB4ne d\xC3\xA9passe la fin du fichier).")},
      {"a bmp cut inside its headers",
       [](Folder& f) {
         const std::string in = f.file("plan.bmp");
         EXPECT_TRUE(WritePicture(in, Format::Bmp, 40, 24, Stroke()));
         WriteText(in, Slurp(in).substr(0, 20));
         return std::make_pair(in, f.file("plan.dxf"));
       },
       res::kIdsPictureUnreadable, false,
       words("(its headers are cut short).", "(ses en-t\xC3\xAAtes sont tronqu\xC3\xA9s).")},
      // Pictures whose headers or codes lie about their pixels, each made from a clean one.
      {"an rle8 bmp whose rows run past its top row", bmp_of(RunLengthPastTheTop()), res::kIdsPictureUnreadable, false,
       words("(its run-length data goes on past the top row).",
             "(ses donn\xC3\xA9" "es cod\xC3\xA9" "es par plages continuent au-del\xC3\xA0 de la ligne du haut).")},
      {"a bmp whose pixel data offset points into its headers", bmp_edited(10, 14), res::kIdsPictureUnreadable, false,
       words("(its pixel data would start at byte 14, inside its headers).",
             "(ses pixels commenceraient \xC3\xA0 l'octet 14, dans ses en-t\xC3\xAAtes).")},
      {"an rle8 bmp declaring a row more than its codes", bmp_of(RunLengthARowShort()), res::kIdsPictureUnreadable, false,
       words("(its run-length data ends before the end of the bitmap).",
             "(ses donn\xC3\xA9" "es cod\xC3\xA9" "es par plages s'arr\xC3\xAAtent avant la fin de l'image).")},
      {"a 16-bit bit-field bmp whose green mask is empty", bmp_of(SixteenBitWithoutGreen()), res::kIdsPictureUnreadable, false,
       words("(its bit-field masks leave a colour out).", "(ses masques de bits laissent une couleur de c\xC3\xB4t\xC3\xA9).")},
      {"a 16-bit bit-field bmp said to be rle8", bmp_of(SixteenBitSaidToBeRle8()), res::kIdsPictureUnreadable, false,
       words("(its compression (1) does not suit its 16 bits per pixel).",
             "(sa compression (1) ne convient pas \xC3\xA0 ses 16 bits par pixel).")},
      // A TIFF's fields edited: one pointing past the end of the file, a strip table shorter than
      // the rows need, the one strip's offset zeroed.
      {"a tiff field past the end of the file", tiff_then(282, 0x7FFFFF00), res::kIdsPictureUnreadable, false,
       words("(its field 282 lies past the end of the file).", "(son champ 282 se trouve apr\xC3\xA8s la fin du fichier).")},
      {"a tiff of one strip whose RowsPerStrip is 1", tiff_then(278, 1), res::kIdsPictureUnreadable, false,
       words("(its strip table lists 1 strips, its rows need 24).",
             "(sa table des bandes compte 1 bandes, ses lignes en demandent 24).")},
      {"a tiff whose strip offset is zeroed", tiff_then(273, 0), res::kIdsPictureUnreadable, false,
       words("(its strip table points into the file's header or directory).",
             "(sa table des bandes pointe dans l'en-t\xC3\xAAte ou le r\xC3\xA9pertoire du fichier).")},
      {"a tiff whose strip offset is of BYTE values", tiff_then(273, 1, 2, 2), res::kIdsPictureUnreadable, false,
       words("(its field 273 has values of type 1, not of the type it takes).",
             "(son champ 273 a des valeurs de type 1, qui n'est pas celui qu'il admet).")},
      {"a tiff listing 2 strip offsets and 1 byte count", tiff_then(273, 2, 4), res::kIdsPictureUnreadable, false,
       words("(its strip table lists 2 offsets and 1 byte counts).",
             "(sa table des bandes compte 2 positions et 1 longueurs en octets).")},
      {"a grey tiff cut inside its link to a next page", grey_tiff_then(2, 0), res::kIdsPictureUnreadable, false,
       words("(its first page is cut short).", "(sa premi\xC3\xA8re page est tronqu\xC3\xA9" "e).")},
      {"a grey tiff linking to a page past its end", grey_tiff_then(0, 100000), res::kIdsPictureUnreadable, false,
       words("(its next page lies outside the file).", "(sa page suivante se trouve hors du fichier).")},
      {"a grey tiff half as wide as its rows", grey_tiff_then(0, 0, 20), res::kIdsPictureUnreadable, false,
       words("(the bytes of its strip 0 (960) are more than its rows hold (480)).",
             "(les octets de sa bande 0 (960) sont plus nombreux que ses lignes n'en contiennent (480)).")},
      {"a tiff of an unknown photometric interpretation", tiff_then(262, 65280), res::kIdsPictureUnreadable, false,
       words("(its photometric interpretation 65280 is none of a picture).",
             "(son interpr\xC3\xA9tation photom\xC3\xA9trique 65280 n'est celle d'aucune image).")},
      {"an rgb tiff of one sample a pixel", tiff_then(277, 1), res::kIdsPictureUnreadable, false,
       words("(its samples a pixel (1) do not fit its photometric interpretation 2).",
             "(ses \xC3\xA9" "chantillons par pixel (1) ne conviennent pas \xC3\xA0 son interpr\xC3\xA9tation photom\xC3\xA9trique 2).")},
      {"output folder missing", good_picture_to([](Folder& f) { return f.file("gone/plan.dxf"); }),
       res::kIdsDrawingUnsaved, true, [](Language l) { return SystemText(ENOENT, l); }},
      {"read-only output", good_picture_to([](Folder& f) {
         WriteText(f.file("plan.dxf"), "keep me");
         ::chmod(f.file("plan.dxf").c_str(), 0444);
         return f.file("plan.dxf");
       }),
       res::kIdsOutputRefused, true, words("read-only", "lecture seule")},
      {"output is a FIFO", good_picture_to([](Folder& f) {
         EXPECT_EQ(::mkfifo(f.file("plan.dxf").c_str(), 0644), 0);
         return f.file("plan.dxf");
       }),
       res::kIdsOutputRefused, true, words("FIFO, not a file", "(FIFO), pas un fichier")},
      {"output is the picture", good_picture_to([](Folder& f) { return f.file("plan.png"); }),
       res::kIdsOutputIsInput, true, words("", "")},
      {"flattened bitmap gone", good_picture_to([](Folder& f) { return f.file("plan.dxf"); }),
       res::kIdsPictureUnprepared, false,
       words("bmp: cannot open input file", "bmp : le fichier d'entr\xC3\xA9" "e ne peut pas \xC3\xAAtre ouvert"),
       [](const std::string& path) { std::remove(path.c_str()); }},
      {"flattened bitmap spoilt", good_picture_to([](Folder& f) { return f.file("plan.dxf"); }),
       res::kIdsPictureUnprepared, false, words("bmp: invalid input file", "bmp : le fichier d'entr\xC3\xA9" "e n'est pas valide"),
       [](const std::string& path) { WriteText(path, "no bitmap"); }},
  };
  // Words of the English messages that a French one must not hold.
  const char* const english[] = {"cannot", "could not", "picture", "the file", "not a ", "memory"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const auto [input, output] = c.make(folder);
    ConversionOptions options;
    options.m_nFileTypeSelection = 1;
    options.m_nVersionSelection = 4;
    SetTracedFileHookForTesting([&c](const std::string& path, int) {
      if (c.spoil) c.spoil(path);
    });
    const ConversionResult result = ConvertImage(input, output, options, nullptr);
    SetTracedFileHookForTesting(nullptr);
    ASSERT_FALSE(result.ok);
    const std::string& said = result.message;
    const std::string text = res::load_string(c.text, language);
    EXPECT_EQ(said.rfind(text, 0), 0u) << said;
    const std::string& named = c.names_output ? output : input;
    const size_t at = said.find("\n\n" + named);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(named, at + 2 + named.size()), std::string::npos) << "named twice: " << said;
    EXPECT_NE(said.find(c.reason(language), at), std::string::npos) << said;
    if (fr) {
      const std::string after_path = said.substr(at + 2 + named.size());
      for (const char* word : english) EXPECT_EQ(after_path.find(word), std::string::npos) << word << " in: " << said;
    }
  }
}

// A picture wider than the tracer takes is refused with its size, a sentence of its own.
TEST_P(DriverMessages, TheSizeRefusalGivesTheSizeAsASentence) {
  Folder folder;
  const std::string input = folder.file("wide.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, 65536, 4, Stroke()));
  ConversionOptions options;
  options.m_nFileTypeSelection = 1;
  const ConversionResult result = ConvertImage(input, folder.file("wide.dxf"), options, nullptr);
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(result.message, res::load_string(res::kIdsPictureTooLarge, GetParam()) + std::string("\n\n65536 x 4 pixels."));
}

INSTANTIATE_TEST_SUITE_P(Languages, DriverMessages, testing::Values(Language::English, Language::French),
                         [](const testing::TestParamInfo<Language>& info) {
                           return info.param == Language::French ? "French" : "English";
                         });

}  // namespace
