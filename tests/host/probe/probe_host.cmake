# Probe builds of the host: the real shell and core and the tests' page (with
# its test hooks), with one test script added to the end of the page (after
# probe_kit.js, which the probes share), so that a test can drive the page
# from inside the real program.
#   tracelux_add_probe_host(<target> <script.js>)
# The generated page and its embedding go to <binary dir>/<target>_page/.
include_guard(GLOBAL)

set(PROBE_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tracelux_add_probe_host target script)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_page)
  set(html ${out}/index.html)
  set(br ${out}/index.html.br)
  add_custom_command(
    OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${TRACELUX_PAGE_TEST_HTML} -DKIT=${PROBE_HOST_DIR}/probe_kit.js -DPROBE=${script} -DOUT=${html}
            -P ${PROBE_HOST_DIR}/make_probe_page.cmake
    DEPENDS ${TRACELUX_PAGE_TEST_HTML} ${PROBE_HOST_DIR}/probe_kit.js ${script} ${PROBE_HOST_DIR}/make_probe_page.cmake
    VERBATIM)
  add_custom_command(
    OUTPUT ${br}
    COMMAND brotli -q 11 -f -o ${br} ${html}
    DEPENDS ${html}
    VERBATIM)
  add_custom_target(${target}_page DEPENDS ${br})
  add_dependencies(${target}_page page)
  set(asm ${out}/probe_page_asset.S)
  file(WRITE ${asm}
"    .section .rodata
    .global tracelux_probe_page_br
    .global tracelux_probe_page_br_end
    .balign 16
tracelux_probe_page_br:
    .incbin \"${br}\"
tracelux_probe_page_br_end:
    .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${br})
  add_executable(${target} ${PROBE_HOST_DIR}/probe_assets.cpp ${asm})
  target_link_libraries(${target} PRIVATE tracelux::program)
  add_dependencies(${target} ${target}_page)
endfunction()
