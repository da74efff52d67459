# Build helpers shared by the source folders.

# One object library per source folder. Every .cpp directly in the folder is
# part of it; vectorised kernels in <folder>/x86/ are collected separately so
# that each file gets only its own instruction-set flag.
set_property(GLOBAL PROPERTY ZORVAN_SIMD_TARGETS "")

function(zorvan_folder_library name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    set(_srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} OBJECT ${_srcs})
  if(ZORVAN_X86)
    file(GLOB _x86 CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/x86/*.cpp)
    if(_x86)
      add_library(${name}_x86 OBJECT ${_x86})
      foreach(f ${_x86})
        get_filename_component(_base ${f} NAME_WE)
        if(_base MATCHES "_avx2$")
          set(_flag "-mavx2")
        elseif(_base MATCHES "_sse42$")
          set(_flag "-msse4.2")
        elseif(_base MATCHES "_sse41$")
          set(_flag "-msse4.1")
        elseif(_base MATCHES "_ssse3$")
          set(_flag "-mssse3")
        elseif(_base MATCHES "_sse2$")
          set(_flag "-msse2")
        else()
          message(FATAL_ERROR "x86 kernel file ${f} must end in _sse2, _ssse3, _sse41, _sse42 or _avx2")
        endif()
        set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "${_flag}")
      endforeach()
      set_property(TARGET ${name}_x86 PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
      set_property(GLOBAL APPEND PROPERTY ZORVAN_SIMD_TARGETS ${name}_x86)
    endif()
  endif()
endfunction()

function(zorvan_simd_objects out)
  get_property(_targets GLOBAL PROPERTY ZORVAN_SIMD_TARGETS)
  set(_objs "")
  foreach(t ${_targets})
    list(APPEND _objs $<TARGET_OBJECTS:${t}>)
  endforeach()
  set(${out} ${_objs} PARENT_SCOPE)
endfunction()

# The path from an installed folder (relative to the install prefix) back to the
# prefix, such as "../.." for lib/pkgconfig: installed files that name it stay
# right wherever the tree is installed or moved.
function(zorvan_relative_prefix out_var folder)
  file(RELATIVE_PATH _rel "/zorvan-prefix/${folder}" "/zorvan-prefix")
  string(REGEX REPLACE "/$" "" _rel "${_rel}")
  set(${out_var} "${_rel}" PARENT_SCOPE)
endfunction()
