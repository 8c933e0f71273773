# DRAVOLIN_SANITIZE builds every target of the project with the sanitizers it names, as
# -fsanitize takes them ("address,undefined", "thread"). Errors stop the program (no
# recovery); the test programs carry the sanitizers' options (SanitizerOptions.cpp), and
# LeakSanitizer reads the suppression file next to this one.
set(DVL_SANITIZER_TEST_SOURCES "")
if(DRAVOLIN_SANITIZE)
  string(REPLACE " " "" dvl_sanitize "${DRAVOLIN_SANITIZE}")
  string(REPLACE "," ";" dvl_sanitizers "${dvl_sanitize}")
  foreach(s ${dvl_sanitizers})
    if(NOT s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "DRAVOLIN_SANITIZE: unknown sanitizer \"${s}\" (address, undefined, thread, leak)")
    endif()
  endforeach()
  if("thread" IN_LIST dvl_sanitizers AND ("address" IN_LIST dvl_sanitizers OR "leak" IN_LIST dvl_sanitizers))
    message(FATAL_ERROR "DRAVOLIN_SANITIZE: thread cannot be combined with address or leak")
  endif()
  add_compile_options(-fsanitize=${dvl_sanitize} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${dvl_sanitize})
  set(DVL_SANITIZER_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SanitizerOptions.cpp)
  set_source_files_properties(${DVL_SANITIZER_TEST_SOURCES} PROPERTIES
    COMPILE_DEFINITIONS DVL_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()

# Programs of a parent project that link an instrumented library need the sanitizers'
# run-time libraries too.
function(dravolin_sanitize target)
  if(DRAVOLIN_SANITIZE)
    target_link_options(${target} INTERFACE $<BUILD_INTERFACE:-fsanitize=${dvl_sanitize}>)
  endif()
endfunction()
