# The project's helpers for libraries and tests, with the one set-up of GStreamer's test
# environment (_quorvel_gst_environment).
include(GoogleTest)

# quorvel_library(<name> <source>... [PUBLIC <target>...] [PRIVATE <target>...])
# A static library of the project: headers are included from the top folder ("measure/...").
function(quorvel_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
    add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PUBLIC quorvel_includes ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# quorvel_test(<target> <source>... LINK <target>... [DEPENDS <target>...] [TIMEOUT <s>]
#              [LABELS <label>...] [THREAD_SUITES] [GSTREAMER] [SIMULATED_SENSOR] [QT_OFFSCREEN]
#              [LSAN_SUPPRESSIONS <file>] [ENVIRONMENT <VAR=value>...])
# A GoogleTest executable whose tests CTest discovers. TIMEOUT and LABELS go to every test;
# THREAD_SUITES labels "concurrency" only the suites whose name ends in "Threads" (they run a
# real second thread). GSTREAMER gives the tests GStreamer's test environment (see
# _quorvel_gst_environment); SIMULATED_SENSOR does too, with this build's simulated sensor plugin.
function(quorvel_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "THREAD_SUITES;GSTREAMER;SIMULATED_SENSOR;QT_OFFSCREEN"
                          "TIMEOUT;LSAN_SUPPRESSIONS" "LINK;DEPENDS;LABELS;ENVIRONMENT")
    add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE quorvel_includes ${arg_LINK})
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    set(env ${arg_ENVIRONMENT})
    if(arg_QT_OFFSCREEN)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set(modification "")
    if(arg_GSTREAMER OR arg_SIMULATED_SENSOR)
        _quorvel_gst_environment(${target} "${arg_SIMULATED_SENSOR}" gst_env modification)
        list(APPEND env ${gst_env})
        if(NOT arg_LSAN_SUPPRESSIONS)
            # What GLib and GStreamer keep on purpose.
            set(arg_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/gstreamer-lsan.supp)
        endif()
    endif()
    if(arg_LSAN_SUPPRESSIONS)
        # The list of suppressions used would end up in the standard error that tests read.
        string(JOIN ":" lsan "suppressions=${arg_LSAN_SUPPRESSIONS}" fast_unwind_on_malloc=0
               print_suppressions=0)
        list(APPEND env "LSAN_OPTIONS=${lsan}")
    endif()
    if(arg_SIMULATED_SENSOR)
        add_dependencies(${target} gstquorvelsim)
    endif()
    _quorvel_test_properties(${target} "${env}" "${modification}" "${arg_TIMEOUT}"
                             "${arg_LABELS}" ${arg_THREAD_SUITES})
endfunction()

# GStreamer in a test: a registry of the target's own, so that the tests never see or touch the
# user's, with the simulated sensor plugin from this build's gst-plugins/ when `sensor` is true;
# plugins scanned in the test process (a forked scanner would not carry the sanitizer runtime);
# GLib's allocations made with plain malloc, so that the sanitizers see them. GLib and GStreamer
# are not built for ThreadSanitizer and lock with futexes it cannot see:
# ignore_noninstrumented_modules skips the libc calls they make on objects handed between
# threads, while every access of our own code is still checked. quorvel_test adds the leak
# suppressions of tests/support/gstreamer-lsan.supp unless the test names its own, without the
# table of suppressions used (it would end the standard error that tests read).
function(_quorvel_gst_environment target sensor env_var modification_var)
    set(env
        "GST_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/gst-registry-${target}.bin"
        "GST_REGISTRY_FORK=no"
        "G_SLICE=always-malloc")
    if(sensor)
        list(APPEND env "GST_PLUGIN_PATH=${PROJECT_BINARY_DIR}/gst-plugins")
    endif()
    set(${env_var} ${env} PARENT_SCOPE)
    set(${modification_var} "TSAN_OPTIONS=string_append::ignore_noninstrumented_modules=1"
        PARENT_SCOPE)
endfunction()

# The properties are set once the tests are discovered (gtest_discover_tests would split a list
# of variables apart), from a script CTest includes.
function(_quorvel_test_properties target env modification timeout labels)
    set(thread_suites ${ARGN})
    set(props "")
    if(env)
        string(APPEND props " ENVIRONMENT \"${env}\"")
    endif()
    if(modification)
        string(APPEND props " ENVIRONMENT_MODIFICATION \"${modification}\"")
    endif()
    if(timeout)
        string(APPEND props " TIMEOUT ${timeout}")
    endif()
    if(labels)
        string(APPEND props " LABELS \"${labels}\"")
    endif()
    set(script "")
    if(props)
        string(APPEND script "if(${target}_TESTS)\n"
               "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\n"
               "endif()\n")
    endif()
    if(thread_suites)
        set(thread_labels ${labels} concurrency)
        string(APPEND script "foreach(test IN LISTS ${target}_TESTS)\n"
               "  if(test MATCHES \"Threads\\\\.\")\n"
               "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${thread_labels}\")\n"
               "  endif()\n"
               "endforeach()\n")
    endif()
    if(script)
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake "${script}")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
                     ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    endif()
endfunction()
