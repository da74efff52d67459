# Conformance streams: one CTest per in-scope row of the shared MANIFEST.tsv (label conformance),
# each decoded by zorvan-dec and checked against the row's MD5 of the whole decoded output. Rows
# without a published MD5 (expected "-") use the ffmpeg MD5 of the row. Nothing is registered when
# the shared folder or the decoder tool is absent.
set(_manifest "${ZORVAN_SHARED_DIR}/conformance/MANIFEST.tsv")
if(NOT EXISTS "${_manifest}" OR NOT TARGET zorvan-dec)
  message(STATUS "Conformance tests: not registered (no ${_manifest} or no zorvan-dec)")
  return()
endif()

file(STRINGS "${_manifest}" _rows)
set(_count 0)
set(_out_dir "${CMAKE_BINARY_DIR}/conformance")
file(MAKE_DIRECTORY "${_out_dir}")
foreach(_row IN LISTS _rows)
  # Columns: suite file profile entropy structure notable_tools expected_md5 ffmpeg_md5 match frames
  # size in_scope vector notes. Empty cells would vanish from a CMake list, so mark them first.
  string(REPLACE "\t\t" "\t-\t" _row "${_row}")
  string(REPLACE "\t\t" "\t-\t" _row "${_row}")
  string(REPLACE ";" "," _row "${_row}")
  string(REPLACE "\t" ";" _cols "${_row}")
  list(LENGTH _cols _n)
  if(_n LESS 12)
    continue()
  endif()
  list(GET _cols 1 _file)
  list(GET _cols 5 _tools)
  list(GET _cols 6 _md5)
  list(GET _cols 7 _ffmd5)
  list(GET _cols 10 _size)
  list(GET _cols 11 _scope)
  if(NOT _scope STREQUAL "yes")
    continue()
  endif()
  if(NOT _md5 MATCHES "^[0-9a-f]+$")
    set(_md5 "${_ffmd5}")
  endif()
  if(NOT _md5 MATCHES "^[0-9a-f]+$")
    continue()
  endif()
  set(_args "")
  # Scalable streams: the reference output is the base layer.
  if(_tools MATCHES "SVC\\(")
    set(_args --target-dq 0)
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" _name "${_file}")
  add_test(NAME conformance.${_name}
           COMMAND $<TARGET_FILE:zorvan-dec> -q ${_args} -i "${ZORVAN_SHARED_DIR}/conformance/${_file}"
                   -o "${_out_dir}/${_name}.md5" --verify ${_md5})
  set(_labels conformance)
  if(_size MATCHES "^([0-9]+)x([0-9]+)$" AND CMAKE_MATCH_1 GREATER 1000)
    list(APPEND _labels slow)
  endif()
  set_tests_properties(conformance.${_name} PROPERTIES LABELS "${_labels}" TIMEOUT 600
                       ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  math(EXPR _count "${_count} + 1")
endforeach()
message(STATUS "Conformance tests: ${_count} streams registered")
