# Draws the lamp bitmaps again and compares them byte for byte with the
# committed ones in resources/.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# EMULATOR (empty natively) runs a cross-built generator, e.g. under qemu-arm.
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make-led-bmps failed: ${rc}")
endif()
foreach(name red.bmp green.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${name} differs from what make-led-bmps draws")
  endif()
endforeach()
