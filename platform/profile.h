// The profile file: a small settings file of sections and named entries (integers, strings and
// binary values), kept in the user's configuration folder under the executable's name. Every write
// goes to disk at once, through a temporary file renamed over the old one, so a crash or a full
// disk never leaves a half-written profile.
//
// The file belongs to the user and may hold anything: a file that cannot be read, is not a regular
// file, holds a NUL byte or is larger than `max_file_bytes` reads as empty, and then writes are
// refused so that it is never overwritten; an entry that does not parse reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxFileConfig;

namespace platform {

class Profile {
 public:
  // Larger profile files are not read.
  static constexpr std::size_t max_file_bytes = 1 << 20;

  // The profile at `path`, read now. A missing file is an empty profile that the first write creates
  // (with its folder).
  explicit Profile(std::string path);
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  // The default profile of a program: "<name>.ini" in $XDG_CONFIG_HOME when that is an absolute
  // path, else in ~/.config; empty when neither can be found.
  static std::string default_path(const std::string& program_name);

  const std::string& path() const { return path_; }
  // False when the file exists but could not be used (see above); such a profile refuses writes.
  bool usable() const { return usable_; }

  // Section and entry names are plain names: empty names and names holding '/' are refused (reads
  // give the default, writes fail), since the file format would read them as paths.
  int get_int(const std::string& section, const std::string& entry, int default_value) const;
  std::string get_string(const std::string& section, const std::string& entry,
                         const std::string& default_value) const;
  // The bytes of a binary entry; nothing when the entry is absent, empty or not a valid encoding.
  std::optional<std::vector<std::uint8_t>> get_binary(const std::string& section,
                                                      const std::string& entry) const;

  // Each returns true once the value is in the file on disk.
  bool write_int(const std::string& section, const std::string& entry, int value);
  bool write_string(const std::string& section, const std::string& entry, const std::string& value);
  bool write_binary(const std::string& section, const std::string& entry, const std::uint8_t* data,
                    std::size_t size);

 private:
  bool save();

  std::string path_;
  bool usable_ = true;
  std::unique_ptr<wxFileConfig> config_;
};

}  // namespace platform
