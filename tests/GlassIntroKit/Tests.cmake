# The intro kit's tests (tarsel_test_folder, in tests/CMakeLists.txt), window tests and outside checks. The
# kit draws: its tests run under the widget main.

tarsel_test_folder(. MAIN gui LIBS GlassIntroKit)

tarsel_add_window_test(GlassIntroKit/GlassIntroDemoWindowTest.cpp
    DEPENDS glassintro-demo
    DEFINITIONS GLASSINTRO_DEMO_PATH="$<TARGET_FILE:glassintro-demo>")

# Outside checks (label "verify"): numbers of the kit compared with independent implementations in Python.
# The system's Python comes first: it is where install-deps puts SciPy.
find_program(TARSEL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TARSEL_PYTHON3)
    find_program(TARSEL_PYTHON3 NAMES python3)
endif()
add_executable(glassintro-verify-dump GlassIntroKit/verify/VerifyDump.cpp)
target_link_libraries(glassintro-verify-dump PRIVATE GlassIntroKit)
target_compile_options(glassintro-verify-dump PRIVATE -Wall -Wextra)
add_test(NAME Verify.GlassIntroKit.SpringStepResponse
    COMMAND ${TARSEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/GlassIntroKit/verify/spring_step_response.py
        $<TARGET_FILE:glassintro-verify-dump>)
set_tests_properties(Verify.GlassIntroKit.SpringStepResponse PROPERTIES LABELS verify SKIP_RETURN_CODE 77)
add_test(NAME Verify.GlassIntroKit.LetteringAndOutline
    COMMAND ${TARSEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/GlassIntroKit/verify/lettering_and_outline.py
        $<TARGET_FILE:glassintro-verify-dump>)
set_tests_properties(Verify.GlassIntroKit.LetteringAndOutline PROPERTIES LABELS verify SKIP_RETURN_CODE 77
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The review tool's pictures are the same bytes from run to run (threads, blurs and merging included).
add_test(NAME GlassIntroKit.FramesToolIsDeterministic
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:glassintro-frames>
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/glassintro-frames-twice
        -P ${CMAKE_CURRENT_SOURCE_DIR}/GlassIntroKit/SameFramesTwice.cmake)
set_tests_properties(GlassIntroKit.FramesToolIsDeterministic PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

add_test(NAME Verify.GlassIntroKit.TracingAndLettering
    COMMAND ${TARSEL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/GlassIntroKit/verify/tracing_and_lettering.py
        $<TARGET_FILE:glassintro-verify-dump> ${PROJECT_SOURCE_DIR}/src/GlassIntroKit/Resources/Symbols
        ${PROJECT_BINARY_DIR}/src/GlassIntroKit/Fonts/Comfortaa-Light.ttf)
set_tests_properties(Verify.GlassIntroKit.TracingAndLettering PROPERTIES LABELS verify SKIP_RETURN_CODE 77
    ENVIRONMENT QT_QPA_PLATFORM=offscreen)
