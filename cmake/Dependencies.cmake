# Outside libraries. FreeImage ships no CMake or pkg-config file, so it is found by hand.
find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h)
find_library(FREEIMAGE_LIBRARY NAMES freeimage)
if(FREEIMAGE_INCLUDE_DIR AND FREEIMAGE_LIBRARY)
  add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
  set_target_properties(FreeImage::FreeImage PROPERTIES
    IMPORTED_LOCATION ${FREEIMAGE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR})
  set(LINNET_HAVE_FREEIMAGE ON)
else()
  message(FATAL_ERROR "FreeImage not found: run scripts/setup")
endif()

find_package(Threads REQUIRED)

if(LINNET_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(LINNET_BENCH AND NOT LINNET_SANITIZE)
  find_package(benchmark REQUIRED)
endif()

# wxWidgets is needed only by the GUI folders (platform, controls, viewer, app).
find_package(wxWidgets 3.2 COMPONENTS core base)
if(wxWidgets_FOUND)
  add_library(wx::wx INTERFACE IMPORTED)
  set_target_properties(wx::wx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${wxWidgets_INCLUDE_DIRS}"
    INTERFACE_COMPILE_DEFINITIONS "${wxWidgets_DEFINITIONS}"
    INTERFACE_COMPILE_OPTIONS "${wxWidgets_CXX_FLAGS}"
    INTERFACE_LINK_LIBRARIES "${wxWidgets_LIBRARIES}")
endif()
