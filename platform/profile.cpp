#include "platform/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <wx/base64.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

namespace platform {
namespace {

bool plain_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos;
}

wxString key_of(const std::string& section, const std::string& entry) {
  return wxString::FromUTF8("/" + section + "/" + entry);
}

// The file's bytes, or nothing when it exists but cannot be used; an absent file gives no bytes.
std::optional<std::string> read_profile_bytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > Profile::max_file_bytes)
    return std::nullopt;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  // Read one byte more than stat() reported, so a file that grew since then is still refused.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed || got > static_cast<std::size_t>(st.st_size)) return std::nullopt;
  bytes.resize(got);
  // A NUL byte ends the text for the parser, which would drop every entry after it (and a save
  // would then lose them): such a file is not a profile.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

// UTF-8, with the bytes of any invalid sequence carried through as private-use characters: one
// stray byte does not make the whole file unreadable, and a later save writes it back unchanged.
const wxMBConv& file_encoding() {
  static const wxMBConvUTF8 encoding(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
  return encoding;
}

}  // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {
  // The parser reports lines it skips through wx's log, which would pop up in the GUI: a bad line
  // only means that its entry reads as absent.
  wxLogNull quiet;
  std::optional<std::string> bytes = path_.empty() ? std::nullopt : read_profile_bytes(path_);
  usable_ = bytes.has_value();
  const std::string& text = usable_ ? *bytes : std::string();
  wxMemoryInputStream in(text.data(), text.size());
  config_ = std::make_unique<wxFileConfig>(in, file_encoding());
  // Values are data: "$HOME" in a string stays "$HOME".
  config_->SetExpandEnvVars(false);
}

Profile::~Profile() = default;

std::string Profile::default_path(const std::string& program_name) {
  if (program_name.empty() || program_name.find('/') != std::string::npos) return {};
  std::string dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dir = std::string(home) + "/.config";
  } else {
    return {};
  }
  return dir + "/" + program_name + ".ini";
}

int Profile::get_int(const std::string& section, const std::string& entry, int default_value) const {
  if (!plain_name(section) || !plain_name(entry)) return default_value;
  wxLogNull quiet;
  long value = 0;
  if (!config_->Read(key_of(section, entry), &value)) return default_value;
  if (value < INT_MIN || value > INT_MAX) return default_value;
  return static_cast<int>(value);
}

std::string Profile::get_string(const std::string& section, const std::string& entry,
                                const std::string& default_value) const {
  if (!plain_name(section) || !plain_name(entry)) return default_value;
  wxString value;
  if (!config_->Read(key_of(section, entry), &value)) return default_value;
  return value.utf8_string();
}

std::optional<std::vector<std::uint8_t>> Profile::get_binary(const std::string& section,
                                                             const std::string& entry) const {
  if (!plain_name(section) || !plain_name(entry)) return std::nullopt;
  wxString text;
  if (!config_->Read(key_of(section, entry), &text)) return std::nullopt;
  // Binary values are stored in Base64; anything else (a stray character, a cut-off group)
  // decodes to nothing.
  const wxMemoryBuffer decoded = wxBase64Decode(text, wxBase64DecodeMode_Strict);
  if (decoded.GetDataLen() == 0) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(decoded.GetData());
  return std::vector<std::uint8_t>(data, data + decoded.GetDataLen());
}

bool Profile::write_int(const std::string& section, const std::string& entry, int value) {
  if (!usable_ || !plain_name(section) || !plain_name(entry)) return false;
  return config_->Write(key_of(section, entry), static_cast<long>(value)) && save();
}

bool Profile::write_string(const std::string& section, const std::string& entry, const std::string& value) {
  if (!usable_ || !plain_name(section) || !plain_name(entry)) return false;
  return config_->Write(key_of(section, entry), wxString::FromUTF8(value)) && save();
}

bool Profile::write_binary(const std::string& section, const std::string& entry, const std::uint8_t* data,
                           std::size_t size) {
  if (!usable_ || !plain_name(section) || !plain_name(entry) || (size != 0 && !data)) return false;
  return config_->Write(key_of(section, entry), wxBase64Encode(data, size)) && save();
}

bool Profile::save() {
  wxLogNull quiet;
  const wxString path = wxString::FromUTF8(path_);
  const wxFileName name(path);
  if (!name.DirExists() && !wxFileName::Mkdir(name.GetPath(), 0700, wxPATH_MKDIR_FULL)) return false;
  // wx's temporary file lies beside the profile and is renamed over it by Commit(); dropped
  // unfinished, it removes itself.
  wxTempFileOutputStream out(path);
  if (!out.IsOk()) return false;
  if (!config_->Save(out, file_encoding())) return false;
  return out.Commit();
}

}  // namespace platform
