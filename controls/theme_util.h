// CThemeUtil: access to the system's visual-style library, which draws the tab strip's scroll
// buttons from the style's spin-control images when a style is active. This platform has no such
// library: the object finds nothing to load, every call reports failure, and the strip keeps its
// classic buttons. The version rule and the strip's refresh are kept so that the behaviour stays
// the same shape, and so that they can be tested.
#pragma once

#include <cstdint>
#include <string>

// The system versions (major.minor) on which the visual-style library may be loaded: 5.1 and
// every later version.
bool ThemeVersionUsable(unsigned major, unsigned minor);

struct ThemeMargins {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class CThemeUtil {
 public:
  CThemeUtil();
  virtual ~CThemeUtil();
  CThemeUtil(const CThemeUtil&) = delete;
  CThemeUtil& operator=(const CThemeUtil&) = delete;

  // Whether the library may be loaded on this system: never here, since there is none.
  static bool IsThemeLibraryUsable();
  bool IsLoaded() const { return m_library != nullptr; }

  // Opens the style's data for a window class (e.g. "SPIN"); false without a library or an active
  // style.
  bool OpenThemeData(void* window, const std::wstring& class_list);
  void CloseTheme();
  void Release();

  // Each is true only when the library supplied the value.
  bool GetThemeColor(int part, int state, int property, std::uint32_t& out);
  bool GetThemeEnumValue(int part, int state, int property, int& out);
  bool GetThemeInt(int part, int state, int property, int& out);
  bool GetThemeMargins(int part, int state, int property, ThemeMargins& out);
  bool GetThemeFilename(int part, int state, int property, std::wstring& out);
  bool GetCurrentThemeName(std::wstring& file, std::wstring& colour, std::wstring& size);
  // The name a style's image file has among the style's images: backslashes and full stops become
  // underscores ("Blue\\Spin.bmp" is "Blue_Spin_bmp").
  static std::string ThemeBitmapName(const std::string& file_name);

 private:
  void* m_library = nullptr;
  void* m_theme = nullptr;
};
