# velmo_embed_web(<target> WEB_DIR <dir> NAME <c++ function name> QUALITY <0-11>)
#
# Creates a static library holding every file under WEB_DIR as a Brotli blob
# plus the lookup table, reachable as `const velmo::AssetTable& NAME()` from
# the generated header NAME.hpp. The glob is re-checked on every build, so
# files added to or removed from the front-end build are picked up without a
# manual reconfigure, and a changed file re-runs the generator.
function(velmo_embed_web target)
  cmake_parse_arguments(ARG "" "WEB_DIR;NAME;QUALITY" "" ${ARGN})
  file(GLOB_RECURSE web_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_WEB_DIR}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_NAME}")
  set(generated "${out}/${ARG_NAME}.s" "${out}/${ARG_NAME}.cpp" "${out}/${ARG_NAME}.hpp")
  # The file list is a dependency too, so a file removed from the build
  # directory (which touches nothing that remains) still regenerates the
  # store. file(CONFIGURE) rewrites it only when the list changes.
  list(JOIN web_files "\n" web_list)
  file(CONFIGURE OUTPUT "${out}/inputs.txt" CONTENT "${web_list}\n" @ONLY)
  # The tool rewrites its outputs only when their text changes (so nothing
  # recompiles needlessly); the stamp records that it ran.
  set(stamp "${out}/${ARG_NAME}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS ${generated}
    COMMAND velmo-embed --web-dir "${ARG_WEB_DIR}" --out-dir "${out}" --name "${ARG_NAME}"
            --quality "${ARG_QUALITY}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS velmo-embed ${web_files} "${out}/inputs.txt"
    COMMENT "Compressing ${ARG_WEB_DIR} into the ${ARG_NAME} store (Brotli quality ${ARG_QUALITY})"
    VERBATIM)
  add_library(${target} STATIC "${out}/${ARG_NAME}.s" "${out}/${ARG_NAME}.cpp" "${stamp}")
  target_include_directories(${target} PUBLIC "${out}")
  target_link_libraries(${target} PUBLIC velmo_core)
endfunction()
