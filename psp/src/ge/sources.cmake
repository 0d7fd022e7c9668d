# The software graphics engine's sources, added to the platform layer's
# library (included from psp/CMakeLists.txt).
set(PSP_GE_DIR ${CMAKE_CURRENT_LIST_DIR})
target_sources(psp PRIVATE
  ${PSP_GE_DIR}/vertex.cpp
  ${PSP_GE_DIR}/vertex_format.cpp
  ${PSP_GE_DIR}/vertex_wide.cpp
  ${PSP_GE_DIR}/lighting.cpp
  ${PSP_GE_DIR}/clip.cpp
  ${PSP_GE_DIR}/select.cpp
  ${PSP_GE_DIR}/raster.cpp
  ${PSP_GE_DIR}/raster_wide.cpp
  ${PSP_GE_DIR}/texture.cpp
  ${PSP_GE_DIR}/clear.cpp
  ${PSP_GE_DIR}/recorder.cpp
  ${PSP_GE_DIR}/executor.cpp
  ${PSP_GE_DIR}/state_commands.cpp
  ${PSP_GE_DIR}/split_guard.cpp
  ${PSP_GE_DIR}/split_drawing.cpp
  ${PSP_GE_DIR}/shared_front_end.cpp
  ${PSP_GE_DIR}/gu_list.cpp
  ${PSP_GE_DIR}/gu_states.cpp
  ${PSP_GE_DIR}/gum.cpp
  ${PSP_GE_DIR}/statistics.cpp
)
# The eight-lane paths of the vertex stage and the pixel loops, taken only on
# processors with AVX2. No fused multiply-add: their lanes must round as the
# four-lane paths do.
set_source_files_properties(${PSP_GE_DIR}/vertex_wide.cpp ${PSP_GE_DIR}/raster_wide.cpp
                            PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma;-ffp-contract=off")
