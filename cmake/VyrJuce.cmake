# JUCE settings shared by every target that compiles JUCE's own modules.
# Debian's JUCE ships without its bundled codecs: the system's libraries are linked instead.
function(vyr_juce_config target)
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1)
    target_link_libraries(${target} PUBLIC PkgConfig::VYR_SYSTEM_LIBS)
endfunction()

# Our own code builds without warnings; JUCE's module sources keep JUCE's recommended set.
function(vyr_own_warnings target)
    get_target_property(_sources ${target} SOURCES)
    foreach(src ${_sources})
        if(src MATCHES "^${CMAKE_SOURCE_DIR}/(rack|kit|dsp|rack_editor|magic|modules|tests|bench|tools)/")
            set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -Wall -Wextra -Wshadow -Wno-unused-parameter)
        endif()
    endforeach()
endfunction()

# Executables that link the plug-in's shared code (tests, benchmarks, tools) see the same
# JUCE configuration as the plug-in, without compiling JUCE a second time.
function(vyr_link_shared_code target)
    target_link_libraries(${target} PRIVATE VYR_RACK)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:VYR_RACK,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:VYR_RACK,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    vyr_own_warnings(${target})
endfunction()
