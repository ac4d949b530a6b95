# Writes the first 200 pictures of seed 1 with the frames tool and compares
# their SHA-256 with the one in EXPECTED.
# cmake -DFRAMES=tool -DOUT=file -DEXPECTED=file -P frames_bytes.cmake
execute_process(COMMAND ${FRAMES} 1 200 ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "frames: status ${status}")
endif()
file(SHA256 ${OUT} got)
file(REMOVE ${OUT})
file(STRINGS ${EXPECTED} expected LIMIT_COUNT 1)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "the pictures of seed 1 are ${got}, not ${expected}")
endif()
message(STATUS "the pictures of seed 1: ${got}")
