# Makes the sample package's signing key pair once; later builds keep it, so a
# kept cache stays valid across rebuilds.
if(NOT EXISTS ${KEYS}/package-signing.key)
  execute_process(COMMAND ${MANNA} keygen --out ${KEYS} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "manna keygen failed (${rc})")
  endif()
endif()
