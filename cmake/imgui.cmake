# Dear ImGui comes as source from outside the repository: scripts/setup places it in
# third_party/imgui; IMGUI_DIR (cache or environment) points at any other checkout >= 1.92.
if(NOT IMGUI_DIR AND DEFINED ENV{IMGUI_DIR})
  set(IMGUI_DIR $ENV{IMGUI_DIR})
endif()
set(IMGUI_DIR "${IMGUI_DIR}" CACHE PATH "Dear ImGui source tree (1.92 or newer)")
if(NOT IMGUI_DIR)
  set(IMGUI_DIR ${CMAKE_SOURCE_DIR}/third_party/imgui CACHE PATH "Dear ImGui source tree (1.92 or newer)" FORCE)
endif()
if(NOT EXISTS ${IMGUI_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui not found in '${IMGUI_DIR}': run scripts/setup or set IMGUI_DIR")
endif()
file(STRINGS ${IMGUI_DIR}/imgui.h _imgui_version_line REGEX "^#define IMGUI_VERSION_NUM")
string(REGEX MATCH "[0-9]+" _imgui_version_num "${_imgui_version_line}")
if(_imgui_version_num LESS 19200)
  message(FATAL_ERROR "Dear ImGui in '${IMGUI_DIR}' is ${_imgui_version_num}; 1.92 (19200) or newer is needed")
endif()

add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp
  ${IMGUI_DIR}/imgui_draw.cpp
  ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR})
target_compile_options(imgui PRIVATE -w)

if(WIN32)
  add_library(imgui_win32_dx11 STATIC
    ${IMGUI_DIR}/backends/imgui_impl_win32.cpp
    ${IMGUI_DIR}/backends/imgui_impl_dx11.cpp)
  target_include_directories(imgui_win32_dx11 SYSTEM PUBLIC ${IMGUI_DIR}/backends)
  target_link_libraries(imgui_win32_dx11 PUBLIC imgui d3d11 dxgi d3dcompiler dwmapi)
  target_compile_options(imgui_win32_dx11 PRIVATE -w)
endif()
