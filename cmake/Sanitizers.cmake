# The sanitizer builds. LSQ_SANITIZE: AddressSanitizer and
# UndefinedBehaviorSanitizer, over every test. LSQ_SANITIZE_THREAD:
# ThreadSanitizer, for the threads the window starts and closes on, and the
# tests that run threads of their own; it cannot share a process with
# AddressSanitizer, so it is a build of its own. Either defines LSQ_SANITIZE
# for the code, which leaves the crash signals to the sanitizer.
if(LSQ_SANITIZE AND LSQ_SANITIZE_THREAD)
  message(FATAL_ERROR "LSQ_SANITIZE and LSQ_SANITIZE_THREAD cannot be on together: ThreadSanitizer excludes AddressSanitizer")
endif()
if(LSQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(LSQ_SANITIZE=1)
elseif(LSQ_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(LSQ_SANITIZE=1)
endif()
